#include "sign/message_diff.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The cases are as `diff -u --label m --label m` writes them for the same
// texts with LF line ends.
TEST(MessageDiff, AsAUnifiedDiffOfTheLines) {
  const struct {
    const char* name;
    std::string oldText, newText, diff;
  } cases[] = {
      {"same", "a\r\nb\r\n", "a\r\nb\r\n", ""},
      {"changes far apart are two hunks", "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\n",
       "a\r\nB\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\nk",
       "--- m\n+++ m\n@@ -1,5 +1,5 @@\n a\n-b\n+B\n c\n d\n e\n@@ -8,3 +8,4 @@\n h\n i\n j\n+k\n"
       "\\ No newline at end of file\n"},
      {"changes close together are one hunk", "a\r\nb\r\nc\r\nd\r\n", "A\r\nb\r\nc\r\nD\r\n",
       "--- m\n+++ m\n@@ -1,4 +1,4 @@\n-a\n+A\n b\n c\n-d\n+D\n"},
      {"all removed", "x\r\ny\r\n", "", "--- m\n+++ m\n@@ -1,2 +0,0 @@\n-x\n-y\n"},
      {"all added", "", "x\r\n", "--- m\n+++ m\n@@ -0,0 +1 @@\n+x\n"},
      {"a line end added", "x\r\ny", "x\r\ny\r\n",
       "--- m\n+++ m\n@@ -1,2 +1,2 @@\n x\n-y\n\\ No newline at end of file\n+y\n"},
      // Host rules: CR ends a line, an LF alone is a byte of it; the code
      // page 437 text goes out as UTF-8.
      {"host line rules", "a\nb\rc\r\n", "a\nb\r\xFE\r\n",
       "--- m\n+++ m\n@@ -1,2 +1,2 @@\n a\xE2\x97\x99" "b\n-c\n+\xE2\x96\xA0\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageDiff(c.oldText, c.newText, "m"), c.diff) << c.name;
}

}  // namespace
