#include "formats/track_files.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/sha.h>

#include "drape/record_source.hpp"
#include "formats/positioned_read.hpp"
#include "memory/block.hpp"
#include "textio/diagnostics.hpp"

namespace navsplice::formats {
namespace {

// SHA-256 from OpenSSL's libcrypto, loaded at the first hash: only the run
// record of the command-line form needs one, and a libcrypto linked to the
// program would cost every run, the standard-input form too, about 1.4 MiB
// of memory for its relocations at start-up. Its plain SHA256_* calls
// (deprecated since OpenSSL 3.0, still there) are used where it has them:
// the EVP calls start its providers and read its configuration, which keeps
// about 2 MiB more of it in memory for the same digest.
struct DigestCalls {
#ifndef OPENSSL_NO_DEPRECATED_3_0
  int (*plainInit)(SHA256_CTX*) = nullptr;
  int (*plainUpdate)(SHA256_CTX*, const void*, std::size_t) = nullptr;
  int (*plainFinal)(unsigned char*, SHA256_CTX*) = nullptr;
#endif
  decltype(&EVP_MD_CTX_new) newContext = nullptr;
  decltype(&EVP_MD_CTX_free) freeContext = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_DigestInit_ex) init = nullptr;
  decltype(&EVP_DigestUpdate) update = nullptr;
  decltype(&EVP_DigestFinal_ex) finish = nullptr;

  bool plain() const {
#ifndef OPENSSL_NO_DEPRECATED_3_0
    return plainInit != nullptr && plainUpdate != nullptr && plainFinal != nullptr;
#else
    return false;
#endif
  }
};

#define NAVSPLICE_TEXT(x) #x
#define NAVSPLICE_SONAME(version) "libcrypto.so." NAVSPLICE_TEXT(version)

std::optional<DigestCalls> loadDigestCalls() {
  // The library of the headers compiled against, never unloaded.
  void* library = ::dlopen(NAVSPLICE_SONAME(OPENSSL_SHLIB_VERSION), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  const auto call = [library](const char* name, auto& function) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
    return function != nullptr;
  };
  DigestCalls calls;
#ifndef OPENSSL_NO_DEPRECATED_3_0
  if (call("SHA256_Init", calls.plainInit) && call("SHA256_Update", calls.plainUpdate) &&
      call("SHA256_Final", calls.plainFinal)) {
    return calls;
  }
#endif
  if (!call("EVP_MD_CTX_new", calls.newContext) || !call("EVP_MD_CTX_free", calls.freeContext) ||
      !call("EVP_sha256", calls.sha256) || !call("EVP_DigestInit_ex", calls.init) ||
      !call("EVP_DigestUpdate", calls.update) || !call("EVP_DigestFinal_ex", calls.finish)) {
    return std::nullopt;
  }
  return calls;
}

const DigestCalls* digestCalls() {
  static const std::optional<DigestCalls> calls = loadDigestCalls();
  return calls ? &*calls : nullptr;
}

// Hands feed(bytes, count) the bytes of `fd` in turn; false when feed
// fails, or when they came short of `size` (a failed read, not a hash).
template <class Feed>
bool feedFile(int fd, std::uint64_t size, Feed feed) {
  constexpr std::size_t kReadBytes = 256 * 1024;
  const memory::Block block(kReadBytes, kReadBytes);
  char* const text = block.as<char>();
  std::uint64_t offset = 0;
  for (std::size_t n; (n = readAt(fd, text, kReadBytes, offset)) > 0; offset += n) {
    if (!feed(text, n)) return false;
  }
  return offset >= size;
}

// The SHA-256 of the file, 32 bytes, or nothing.
std::optional<std::string> sha256Of(const DigestCalls& crypto, int fd, std::uint64_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  bool ok = false;
#ifndef OPENSSL_NO_DEPRECATED_3_0
  if (crypto.plain()) {
    SHA256_CTX context;
    ok = crypto.plainInit(&context) == 1 &&
         feedFile(fd, size, [&](const char* bytes, std::size_t n) {
           return crypto.plainUpdate(&context, bytes, n) == 1;
         }) &&
         crypto.plainFinal(digest, &context) == 1;
    length = SHA256_DIGEST_LENGTH;
  }
#endif
  if (!crypto.plain()) {
    EVP_MD_CTX* context = crypto.newContext();
    ok = context != nullptr && crypto.init(context, crypto.sha256(), nullptr) == 1 &&
         feedFile(fd, size, [&](const char* bytes, std::size_t n) {
           return crypto.update(context, bytes, n) == 1;
         }) &&
         crypto.finish(context, digest, &length) == 1;
    crypto.freeContext(context);
  }
  if (!ok) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(digest), length);
}

template <std::size_t Width>
std::array<textio::FreeTarget, Width> targetsOf(std::array<double, Width>& buffer) {
  std::array<textio::FreeTarget, Width> targets{};
  // Each target writes straight into its buffer element, so a copied source would still fill the
  // buffer of the source it was copied from.
  for (std::size_t c = 0; c < Width; ++c) targets[c] = textio::FreeTarget::real(buffer[c]);
  return targets;
}

bool readInto(textio::InputUnit& unit, std::span<const textio::FreeTarget> targets,
              EndOfRecords atEnd) {
  const textio::EndOfData endOfData = atEnd == EndOfRecords::Diagnosed
                                          ? textio::EndOfData::Diagnosed
                                          : textio::EndOfData::Allowed;
  return textio::readFreeFormat(unit, targets, endOfData) == textio::ReadOutcome::Complete;
}

}  // namespace

bool FeedCursor::take(double* out, std::size_t width, textio::InputUnit& unit) {
  if (feed_ == nullptr) return false;
  if (next_ == records_.size()) {
    records_ = feed_->nextRecords();
    next_ = 0;
    if (records_.empty()) {
      feed_->handOver(unit);
      feed_ = nullptr;
      return false;
    }
  }
  std::copy_n(records_.data() + next_, width, out);
  next_ += width;
  ++taken_;
  return true;
}

OxtsFileSource::OxtsFileSource(textio::InputUnit& unit, PlainRecordFeed* feed)
    : unit_(unit), feed_(feed), targets_(targetsOf(buffer_)) {}

bool OxtsFileSource::next(OxtsRecord& record, EndOfRecords atEnd) {
  if (feed_.take(record.data(), record.size(), unit_)) return true;
  // Null values leave their targets untouched, so without this they would keep the previous
  // record's numbers. Records from the feed skip the buffer because they set every number.
  buffer_.fill(0.0);
  if (!readInto(unit_, targets_, atEnd)) return false;
  record = buffer_;
  return true;
}

EgiFileSource::EgiFileSource(textio::InputUnit& unit, PlainRecordFeed* feed)
    : unit_(unit), feed_(feed), targets_(targetsOf(buffer_)) {}

bool EgiFileSource::next(EgiRecord& record, EndOfRecords atEnd) {
  // A plain line sets every number, as reading it into the buffer does.
  if (!feed_.take(buffer_.data(), buffer_.size(), unit_) &&
      !readInto(unit_, targets_, atEnd)) {
    return false;
  }
  record = buffer_;
  // The first record is delivered whole before the buffer is cut down. A null value in record 2
  // then gives 0, or record 1's number in a height column, while in record 3 it gives record 2's.
  if (first_) {
    first_ = false;
    const EgiRecord heightsOnly{0.0, 0.0, 0.0, buffer_[drape::kEgiHeightA], 0.0, 0.0, 0.0,
                                buffer_[drape::kEgiHeightB]};
    buffer_ = heightsOnly;
  }
  return true;
}

void attachTrackFile(const TrackFile::Opened& file, textio::InputUnit& unit) {
  if (file.fd >= 0) {
    unit.attachDescriptor(file.fd);
  } else {
    unit.attachPath(file.path);
  }
}

}  // namespace navsplice::formats

namespace navsplice {

TrackFile::Opened::~Opened() {
  if (fd >= 0) ::close(fd);
}

TrackFile::TrackFile(std::string path, int unitNumber) : opened_(std::make_unique<Opened>()) {
  Opened& file = *opened_;
  file.path = std::move(path);
  file.unitNumber = unitNumber;
  if (::stat(file.path.c_str(), &file.status) != 0) {
    // Only a name that does not exist fails at once. Other errors, such as a lack of permission,
    // wait for the first read.
    if (errno == ENOENT || errno == ENOTDIR) {
      const textio::Diagnostic missing = textio::missingFileDiagnostic(unitNumber);
      throw TrackFileError(missing.lines, static_cast<int>(missing.level));
    }
    return;  // the first read meets the same failure and reports it
  }
  file.identified = true;
  // A FIFO or a device is opened at its first read: opening it now could
  // wait for a writer that is still busy with the other file.
  if (!S_ISREG(file.status.st_mode)) return;
  int fd = -1;
  do {
    fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;  // reported by the first read, which tries again
  struct stat opened {};
  // The name may have come to mean something else between stat and open, so the descriptor itself
  // is checked again and its status replaces the earlier one.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return;
  }
  file.status = opened;  // what is read from now on
  file.fd = fd;
}

TrackFile::~TrackFile() = default;
TrackFile::TrackFile(TrackFile&&) noexcept = default;
TrackFile& TrackFile::operator=(TrackFile&&) noexcept = default;

const std::string& TrackFile::path() const { return opened_->path; }
int TrackFile::unitNumber() const { return opened_->unitNumber; }

std::uint64_t TrackFile::size() const {
  return opened_->fd >= 0 ? static_cast<std::uint64_t>(opened_->status.st_size) : 0;
}

std::optional<std::string> TrackFile::sha256() const {
  const formats::DigestCalls* const crypto = formats::digestCalls();
  if (opened_->fd < 0 || crypto == nullptr) return std::nullopt;
  const std::optional<std::string> digest =
      formats::sha256Of(*crypto, opened_->fd, static_cast<std::uint64_t>(opened_->status.st_size));
  if (!digest) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const char byte : *digest) {
    const auto b = static_cast<unsigned char>(byte);
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

bool TrackFile::isSameFileAs(const std::string& path) const {
  // Device and inode are compared, not names, so links and other spellings of the path match too.
  // A failed lookup on either side counts as not the same.
  if (!opened_->identified) return false;
  struct stat other {};
  return ::stat(path.c_str(), &other) == 0 && other.st_dev == opened_->status.st_dev &&
         other.st_ino == opened_->status.st_ino;
}

}  // namespace navsplice
