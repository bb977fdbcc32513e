/*
 * Checks the code page table and its converters by decoding their UTF-8 output again with a small
 * decoder of its own, so an encoder mistake cannot hide behind the same mistake here.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Decodes one UTF-8 character from the front of |s|; returns 0 on a bad sequence.
char32_t DecodeUtf8(std::string_view s, size_t* used) {
  unsigned char b0 = static_cast<unsigned char>(s[0]);
  int n = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  if (s.size() < static_cast<size_t>(n)) return 0;
  // For E2 94 8C, n is 3 and c starts as 2; the loop makes it 0x94, then 0x250C.
  char32_t c = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int i = 1; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  *used = n;
  return c;
}

TEST(CodePage, EveryByteRoundTripsThroughUtf8) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    std::string utf8;
    AppendUtf8(&utf8, kCodePage437[b]);
    size_t used = 0;
    char32_t back = DecodeUtf8(utf8, &used);
    // A bad sequence leaves used at 0, which tells it apart from a decoded U+0000.
    EXPECT_EQ(used, utf8.size()) << b;
    EXPECT_EQ(back, kCodePage437[b]) << b;
    EXPECT_TRUE(seen.insert(back).second) << "two bytes share U+" << std::hex << static_cast<uint32_t>(back);
  }
}

TEST(CodePage, ControlBytesBecomePicturesNotControls) {
  // No byte of a message may reach the terminal as a control character.
  for (int b = 1; b < 256; ++b) {
    std::string utf8 = Cp437ToUtf8(std::string(1, static_cast<char>(b)));
    // Bytes of a multi-byte sequence are 0x80 or more, so a failure here means a bare control
    // character.
    for (unsigned char u : utf8) EXPECT_TRUE(u >= 0x20 && u != 0x7F) << b;
  }
  EXPECT_EQ(Cp437ToUtf8(std::string(1, '\0')), " ");
}

TEST(CodePage, BoxDrawingAndMarks) {
  EXPECT_EQ(Cp437ToUtf8("\xDA\xC4\xBF\xB3\xC0\xD9\xFE\xAF"), "┌─┐│└┘■»");
  EXPECT_EQ(Cp437ToUtf8("Hello"), "Hello");
}

}  // namespace
