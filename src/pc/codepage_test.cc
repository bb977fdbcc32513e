#include "pc/codepage.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Decodes one UTF-8 character from the front of |s|; returns 0 on a bad sequence.
char32_t DecodeUtf8(std::string_view s, size_t* used) {
  unsigned char b0 = static_cast<unsigned char>(s[0]);
  int n = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  if (s.size() < static_cast<size_t>(n)) return 0;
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
    EXPECT_EQ(used, utf8.size()) << b;
    EXPECT_EQ(back, kCodePage437[b]) << b;
    EXPECT_TRUE(seen.insert(back).second) << "two bytes share U+" << std::hex << static_cast<uint32_t>(back);
  }
}

TEST(CodePage, ControlBytesBecomePicturesNotControls) {
  // No byte of a message may reach the terminal as a control character.
  for (int b = 1; b < 256; ++b) {
    std::string utf8 = Cp437ToUtf8(std::string(1, static_cast<char>(b)));
    for (unsigned char u : utf8) EXPECT_TRUE(u >= 0x20 && u != 0x7F) << b;
  }
  EXPECT_EQ(Cp437ToUtf8(std::string(1, '\0')), " ");
}

TEST(CodePage, BoxDrawingAndMarks) {
  EXPECT_EQ(Cp437ToUtf8("\xDA\xC4\xBF\xB3\xC0\xD9\xFE\xAF"), "┌─┐│└┘■»");
  EXPECT_EQ(Cp437ToUtf8("Hello"), "Hello");
}

}  // namespace

namespace {

TEST(CodePage, Utf8BecomesTheCodePage437BytesThatShowIt) {
  const struct {
    const char* what;
    std::string utf8, cp437;
  } cases[] = {
      {"ASCII stays", "Hello, 73!\r\n", "Hello, 73!\r\n"},
      {"umlauts and sharp s", "Gr\xC3\xBC\xC3\x9F" "e", "Gr\x81\xE1" "e"},
      {"box drawing and the block", "\xE2\x94\x8C\xE2\x96\x88", "\xDA\xDB"},
      {"no-break space is byte 255", "\xC2\xA0", "\xFF"},
      // Characters that code page 437 shows only below 128 (the arrow is
      // Ctrl-Z there, the smiley is 1, the house is 127) never become those.
      {"arrow, smiley, house", "\xE2\x86\x92\xE2\x98\xBA\xE2\x8C\x82", "???"},
      {"no form in code page 437", "\xE2\x82\xAC \xF0\x9F\x98\x80", "? ?"},
      {"bytes that are not UTF-8 stay", "\x81\xE1 \xC3", "\x81\xE1 \xC3"},
      {"overlong and surrogate forms are not UTF-8", "\xC0\xAF\xED\xA0\x80", "\xC0\xAF\xED\xA0\x80"},
      {"a cut-off character at the end stays", "a\xE2\x94", "a\xE2\x94"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.what;
  // Every character of the upper half comes back as its own byte.
  for (int b = 128; b < 256; ++b) {
    std::string utf8;
    AppendUtf8(&utf8, kCodePage437[b]);
    EXPECT_EQ(Utf8ToCp437(utf8), std::string(1, static_cast<char>(b))) << b;
  }
}

TEST(CodePage, WhatLooksLikeUtf8) {
  EXPECT_TRUE(LooksLikeUtf8("Gr\xC3\xBC\xC3\x9F" "e"));
  EXPECT_FALSE(LooksLikeUtf8("plain ASCII"));
  EXPECT_FALSE(LooksLikeUtf8("Gr\x81\xE1" "e"));                // code page 437
  EXPECT_FALSE(LooksLikeUtf8("\xC3\xBC and \x81"));             // a byte that is no UTF-8
  EXPECT_EQ(Utf8SequenceAt("\xE2\x86\x92x"), 3u);
  EXPECT_EQ(Utf8SequenceAt("a"), 0u);
}

TEST(CodePage, ControlBytesOfUtf8TextAsGlyphs) {
  EXPECT_EQ(ControlsAsGlyphs("A\x1B[2JB\x7F\xC3\xBC"), "A\xE2\x86\x90[2JB\xE2\x8C\x82\xC3\xBC");
}

}  // namespace
