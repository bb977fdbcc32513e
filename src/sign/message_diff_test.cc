#include "sign/message_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The cases are as `diff -u --label m --label m` writes them for the same
// texts: lines end at their line feeds and keep every byte, CRs included.
TEST(MessageDiff, AsAUnifiedDiffOfTheFilesBytes) {
  const struct {
    const char* name;
    std::string oldText, newText, diff;
  } cases[] = {
      {"same", "a\r\nb\r\n", "a\r\nb\r\n", ""},
      {"changes far apart are two hunks", "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\n",
       "a\r\nB\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\nk",
       "--- m\n+++ m\n@@ -1,5 +1,5 @@\n a\r\n-b\r\n+B\r\n c\r\n d\r\n e\r\n@@ -8,3 +8,4 @@\n h\r\n i\r\n"
       " j\r\n+k\n\\ No newline at end of file\n"},
      {"six kept lines between changes keep one hunk", "a\nb\nc\nd\ne\nf\ng\nh\n",
       "A\nb\nc\nd\ne\nf\ng\nH\n",
       "--- m\n+++ m\n@@ -1,8 +1,8 @@\n-a\n+A\n b\n c\n d\n e\n f\n g\n-h\n+H\n"},
      {"changes close together are one hunk", "a\r\nb\r\nc\r\nd\r\n", "A\r\nb\r\nc\r\nD\r\n",
       "--- m\n+++ m\n@@ -1,4 +1,4 @@\n-a\r\n+A\r\n b\r\n c\r\n-d\r\n+D\r\n"},
      {"all removed", "x\r\ny\r\n", "", "--- m\n+++ m\n@@ -1,2 +0,0 @@\n-x\r\n-y\r\n"},
      {"all added", "", "x\r\n", "--- m\n+++ m\n@@ -0,0 +1 @@\n+x\r\n"},
      {"a line end added", "x\r\ny", "x\r\ny\r\n",
       "--- m\n+++ m\n@@ -1,2 +1,2 @@\n x\r\n-y\n\\ No newline at end of file\n+y\r\n"},
      {"only the CR differs", "x\r\n", "x\n", "--- m\n+++ m\n@@ -1 +1 @@\n-x\r\n+x\n"},
      // An LF ends patch's lines: a CR alone, the host's other line end, is
      // a byte of the line; code page 437 stays as it is.
      {"host line rules", "a\nb\rc\r\n", "a\nb\r\xFE\r\n",
       "--- m\n+++ m\n@@ -1,2 +1,2 @@\n a\n-b\rc\r\n+b\r\xFE\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageDiff(c.oldText, c.newText, "m"), c.diff) << c.name;
}

TEST(MessageDiff, ForATerminalAsTheLogShowsText) {
  EXPECT_EQ(MessageDiff("a\x1B\r\n\x81\r\n", "a\x1B\r\n\x82\r\n", "MAIL/1.MES", DiffForm::kShown),
            "--- MAIL/1.MES\n+++ MAIL/1.MES\n@@ -1,2 +1,2 @@\n a\xE2\x86\x90\n-\xC3\xBC\n+\xC3\xA9\n");
}

// Applies a diff of bytes to |old| as patch(1) does, checking every line it
// keeps or removes; the new text, or "FAILED".
std::string Apply(const std::string& old, const std::string& diff) {
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
      const size_t lf = text.find('\n', at);
      const size_t end = lf == std::string::npos ? text.size() : lf + 1;
      out.push_back(text.substr(at, end - at));
      at = end;
    }
    return out;
  };
  const std::vector<std::string> a = lines(old), d = lines(diff);
  if (d.size() < 3) return "FAILED";
  std::string out;
  size_t taken = 0;
  for (size_t k = 2; k < d.size();) {
    unsigned long oldStart = 0, oldCount = 1, newStart = 0, newCount = 1;
    const std::string& head = d[k++];
    if (head.rfind("@@ -", 0) != 0) return "FAILED";
    const size_t plus = head.find(" +");
    const std::string oldRange = head.substr(4, plus - 4), newRange = head.substr(plus + 2);
    oldStart = std::stoul(oldRange);
    if (oldRange.find(',') != std::string::npos) oldCount = std::stoul(oldRange.substr(oldRange.find(',') + 1));
    newStart = std::stoul(newRange);
    if (newRange.find(',') < newRange.find(' '))
      newCount = std::stoul(newRange.substr(newRange.find(',') + 1));
    const size_t from = oldCount == 0 ? oldStart : oldStart - 1;
    if (from < taken || from > a.size()) return "FAILED";
    const size_t newFrom = newCount == 0 ? newStart : newStart - 1;
    for (; taken < from; ++taken) out += a[taken];
    (void)newFrom;
    size_t seenOld = 0, seenNew = 0;
    while (k < d.size() && d[k].rfind("@@ ", 0) != 0) {
      const char kind = d[k][0];
      std::string text = d[k++].substr(1);
      if (k < d.size() && d[k] == "\\ No newline at end of file\n") {
        text.pop_back();
        ++k;
      }
      if (kind != '+') {
        if (taken >= a.size() || a[taken] != text) return "FAILED";
        ++taken;
        ++seenOld;
      }
      if (kind != '-') {
        out += text;
        ++seenNew;
      }
    }
    if (seenOld != oldCount || seenNew != newCount) return "FAILED";
  }
  for (; taken < a.size(); ++taken) out += a[taken];
  return out;
}

// Whatever the texts and however small the window in which lines are
// matched, the diff applied to the old text gives the new one.
TEST(MessageDiff, AlwaysTrueEvenWhenItCannotBeShortest) {
  std::mt19937 random(1998);
  const char* pieces[] = {"a\r\n", "b\r\n", "\r\n", "> > x\r\n", "c", "\n", "\xFE\r\n", "dd\r"};
  auto text = [&](int lines) {
    std::string t;
    for (int i = 0; i < lines; ++i) t += pieces[random() % 8];
    return t;
  };
  for (int round = 0; round < 400; ++round) {
    const std::string a = text(static_cast<int>(random() % 30)), b = text(static_cast<int>(random() % 30));
    for (size_t window : {1u, 2u, 5u, 4096u}) {
      const std::string diff = MessageDiff(a, b, "m", DiffForm::kBytes, window);
      if (a == b) {
        EXPECT_EQ(diff, "");
        continue;
      }
      ASSERT_EQ(Apply(a, diff), b) << "window " << window << "\n" << diff;
    }
  }
}

// A line far longer than those kept with their bytes is compared and copied
// from its text all the same.
TEST(MessageDiff, LongLines) {
  const std::string longLine(300000, 'x');
  const std::string a = "top\r\n" + longLine + "\r\nend\r\n";
  const std::string b = "TOP\r\n" + longLine + "\r\nend\r\n" + longLine + "y\r\n";
  const std::string diff = MessageDiff(a, b, "m");
  EXPECT_EQ(Apply(a, diff), b);
  EXPECT_EQ(diff.rfind("--- m\n+++ m\n@@ -1,3 +1,4 @@\n-top\r\n+TOP\r\n " + longLine, 0), 0u);
}

}  // namespace
