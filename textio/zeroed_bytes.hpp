#pragma once
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace navsplice::textio {

// A block of zeroed bytes from calloc: a large block comes zeroed straight
// from the system, so the pages that are never written take no memory
// (a zero-filled vector writes every page).
class ZeroedBytes {
 public:
  explicit ZeroedBytes(std::size_t size)
      : bytes_(static_cast<char*>(std::calloc(size, 1))), size_(size) {
    if (!bytes_) throw std::bad_alloc();
  }
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  char& operator[](std::size_t i) { return bytes_.get()[i]; }

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> bytes_;
  std::size_t size_;
};

}  // namespace navsplice::textio
