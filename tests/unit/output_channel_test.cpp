// The output channel writes whole blocks counted from its first byte (small
// ones first, then, from a given offset, larger ones aligned with their own
// size) and the rest only at a flush, whatever the sizes of the pieces it is
// given, and the bytes arrive as given. Each write is seen on its own through a
// socket pair that keeps message boundaries.

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "textio/output_units.hpp"

namespace {

using navsplice::textio::OutputChannel;

// The writes that reached the other end, one string each.
std::vector<std::string> receivedWrites(int fd) {
  std::vector<std::string> writes;
  for (;;) {
    std::string message(1 << 16, '\0');
    const ssize_t n = ::recv(fd, message.data(), message.size(), MSG_DONTWAIT);
    if (n <= 0) break;
    message.resize(static_cast<std::size_t>(n));
    writes.push_back(message);
  }
  return writes;
}

TEST(OutputChannel, WritesWholeBlocksFromTheStartAndTheRestAtTheFlush) {
  constexpr std::size_t kBlock = 64;
  constexpr std::size_t kLargeBlock = 256;
  constexpr std::size_t kLargeFrom = 1100;  // not a multiple of either block
  std::mt19937 random(7);
  for (int trial = 0; trial < 50; ++trial) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    std::string given;
    std::vector<std::string> writes;
    {
      OutputChannel channel(20, ends[0], {kBlock, kLargeBlock, kLargeFrom});
      // Pieces below a block, of exactly one, and of several.
      const std::size_t pieces = random() % 80;
      for (std::size_t p = 0; p < pieces; ++p) {
        const std::size_t size = random() % 4 == 0 ? kBlock * (random() % 12) : random() % 100;
        std::string piece(size, '\0');
        for (char& c : piece) c = static_cast<char>('a' + random() % 26);
        channel.append(piece);
        given += piece;
        for (std::string& w : receivedWrites(ends[1])) writes.push_back(std::move(w));
        std::size_t written = 0;
        for (const std::string& w : writes) written += w.size();
        // Everything but less than a block is out, in whole blocks.
        EXPECT_EQ(written % kBlock, 0u);
        EXPECT_LT(given.size() - written, written >= kLargeFrom ? kLargeBlock : kBlock);
      }
      channel.flush();
      for (std::string& w : receivedWrites(ends[1])) writes.push_back(std::move(w));
      EXPECT_EQ(channel.bytesWritten(), given.size());
    }
    std::string received;
    for (std::size_t k = 0; k < writes.size(); ++k) {
      const std::size_t offset = received.size();
      if (k + 1 < writes.size()) {
        EXPECT_EQ(writes[k].size() % kBlock, 0u) << "write " << k;
        // Past the offset where large blocks are due (and one of them to
        // reach an aligned start), every write is of large blocks, aligned.
        if (offset >= kLargeFrom + kLargeBlock) {
          EXPECT_EQ(offset % kLargeBlock, 0u) << "write " << k;
          EXPECT_EQ(writes[k].size() % kLargeBlock, 0u) << "write " << k;
        }
      }
      received += writes[k];
    }
    EXPECT_EQ(received, given);
    ::close(ends[0]);
    ::close(ends[1]);
  }
}

}  // namespace
