#include "core/checksum.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Checksum, TheSameWhateverThePieces) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>(i * 37 % 251);
  const uint64_t whole = ChecksumOf(text);
  for (size_t piece : {1u, 3u, 7u, 8u, 9u, 64u, 999u}) {
    Checksum sum;
    for (size_t at = 0; at < text.size(); at += piece)
      AddToChecksum(&sum, std::string_view(text).substr(at, piece));
    EXPECT_EQ(ChecksumValue(sum), whole) << piece;
  }
}

TEST(Checksum, TellsTextsApart) {
  const std::string base = "Message 1.\r\n* PENMARK v 2.5\r\n";
  std::string flipped = base;
  flipped[3] ^= 1;
  EXPECT_NE(ChecksumOf(base), ChecksumOf(flipped));
  EXPECT_NE(ChecksumOf(base), ChecksumOf(base + std::string(1, '\0')));  // the length counts
  EXPECT_NE(ChecksumOf(""), ChecksumOf(std::string(8, '\0')));
  EXPECT_NE(ChecksumOf("ab"), ChecksumOf("ba"));
}

}  // namespace
