#pragma once
// Reading the usual lines of a track-like file straight from a block of its
// text: lines that hold exactly the expected count of Real values separated
// by blanks or tabs. Each value is taken by the free-format reader's own
// conversion, so such a line gives the numbers that reading it as a record
// gives. Every other line is left to the free-format reader.
#include <cstddef>
#include <string_view>

namespace navsplice::textio {

// How far a stretch of plain lines went.
struct PlainLines {
  std::size_t end = 0;    // offset of the first byte not taken (a line start)
  std::size_t count = 0;  // lines taken
};

// Takes the lines of `text` that start at `from` and before `limit`, one
// after the other, while each is plain: ended by a line feed inside text,
// its data (the bytes before its first CR or LF) blanks or tabs around
// exactly `width` value texts that the free-format reader's common path
// takes whole. The values of line k go to values[k * width, (k + 1) *
// width); values has room for maxLines lines, and no more are taken. Bytes
// up to loadableEnd (>= the end of text) may be loaded, not used.
PlainLines takePlainLines(std::string_view text, std::size_t from, std::size_t limit,
                          std::size_t width, const char* loadableEnd, double* values,
                          std::size_t maxLines);

}  // namespace navsplice::textio
