/*
 * Checks that Truncated cuts long text and leaves shorter or empty text whole.
 */
#include "core/options.h"

#include <gtest/gtest.h>

namespace {

TEST(Truncated, KeepsTheFirstBytes) {
  EXPECT_EQ(Truncated("ABCDEFGH", kCallsignMax), "ABCDEF");
  EXPECT_EQ(Truncated("ABC", kCallsignMax), "ABC");
  EXPECT_EQ(Truncated("", kFileBaseMax), "");
}

}  // namespace
