/*
 * Pins folding to a-z alone, over all 256 byte values and in comparisons.
 */
#include "pc/letter_case.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

TEST(UpperCase, OnlyTheLettersAToZChange) {
  EXPECT_EQ(UpperCase("ab1Cd-z@[`{"), "AB1CD-Z@[`{");
  EXPECT_EQ(UpperCase(""), "");
  // Every byte from 128 up, NUL and the other controls stay as they are.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string upper = UpperCase(all);
  ASSERT_EQ(upper.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    const int want = (b >= 'a' && b <= 'z') ? b - 32 : b;
    // Without the cast, a signed char would turn byte 200 into -56.
    EXPECT_EQ(static_cast<unsigned char>(upper[b]), want) << "byte " << b;
  }
  // The s suffix keeps what follows the NUL.
  EXPECT_EQ(UpperCase("\xe9t\xe9\0x"s), "\xe9T\xe9\0X"s);
}

TEST(SameFolded, OnlyTheLettersFold) {
  EXPECT_TRUE(SameFolded("Penmark.$$$", "PENMARK.$$$"));
  // The first bytes differ by 32, as a and A do, yet stay distinct.
  EXPECT_FALSE(SameFolded("\xe4x", "\xc4X"));
  EXPECT_FALSE(SameFolded("AB", "ABC"));
}

}  // namespace
