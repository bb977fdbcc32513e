// Fuzzes the diff of a dry run: the input is an old and a new message text,
// split at the first "\0\0" (the new text empty without one).
//
// Checked after every input, with the window of the program and with one of
// two lines: the diff is empty exactly when the texts are the same bytes;
// otherwise applying it, hunk by hunk, to the old text's lines as patch(1)
// takes them (each up to its line feed, with whether it has one) gives the
// new text's lines, every kept and removed line matches the old text where
// the hunk header says, and no hunk overlaps the one before.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "sign/message_diff.h"

namespace {

struct Line {
  std::string text;
  bool ended = true;
  bool operator==(const Line&) const = default;
};

// The lines of a text as patch(1) takes them: each up to its line feed.
std::vector<Line> PatchLines(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    lines.push_back({std::string(text.substr(0, lf)), lf != std::string_view::npos});
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

std::vector<std::string_view> DiffLines(std::string_view diff) {
  std::vector<std::string_view> lines;
  while (!diff.empty()) {
    const size_t lf = diff.find('\n');
    FUZZ_CHECK(lf != std::string_view::npos);  // every line of the diff ends
    lines.push_back(diff.substr(0, lf));
    diff.remove_prefix(lf + 1);
  }
  return lines;
}

// "-12,3" or "+5": the first line (from 1, or the line before an empty
// range) and the count.
void ParseRange(std::string_view s, size_t* start, size_t* count) {
  const size_t comma = s.find(',');
  *start = std::stoul(std::string(s.substr(1, comma - 1)));
  *count = comma == std::string_view::npos ? 1 : std::stoul(std::string(s.substr(comma + 1)));
}

std::vector<Line> Apply(const std::vector<Line>& old, std::string_view diff, const std::string& name) {
  const std::vector<std::string_view> d = DiffLines(diff);
  FUZZ_CHECK(d.size() >= 3);
  FUZZ_CHECK(d[0] == "--- " + name);
  FUZZ_CHECK(d[1] == "+++ " + name);
  std::vector<Line> out;
  size_t taken = 0;  // old lines dealt with
  size_t k = 2;
  while (k < d.size()) {
    const std::string_view header = d[k++];
    FUZZ_CHECK(header.starts_with("@@ -") && header.ends_with(" @@"));
    const size_t space = header.find(' ', 3);
    size_t oldStart, oldCount, newStart, newCount;
    ParseRange(header.substr(3, space - 3), &oldStart, &oldCount);
    ParseRange(header.substr(space + 1, header.size() - 3 - space - 1), &newStart, &newCount);
    const size_t from = oldCount == 0 ? oldStart : oldStart - 1;
    FUZZ_CHECK(from >= taken && from <= old.size());
    FUZZ_CHECK((newCount == 0 ? newStart : newStart - 1) == out.size() + (from - taken));
    out.insert(out.end(), old.begin() + taken, old.begin() + from);
    taken = from;
    size_t oldSeen = 0, newSeen = 0;
    while (k < d.size() && !d[k].starts_with("@@")) {
      const char kind = d[k][0];
      Line line{std::string(d[k].substr(1)), true};
      ++k;
      if (k < d.size() && d[k] == "\\ No newline at end of file") {
        line.ended = false;
        ++k;
      }
      FUZZ_CHECK(kind == ' ' || kind == '-' || kind == '+');
      if (kind != '+') {
        FUZZ_CHECK(taken < old.size() && old[taken] == line);
        ++taken;
        ++oldSeen;
      }
      if (kind != '-') {
        out.push_back(line);
        ++newSeen;
      }
    }
    FUZZ_CHECK(oldSeen == oldCount && newSeen == newCount);
  }
  out.insert(out.end(), old.begin() + taken, old.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t split = bytes.find(std::string_view("\0\0", 2));
  const std::string_view oldText = bytes.substr(0, split);
  const std::string_view newText = split == std::string_view::npos ? "" : bytes.substr(split + 2);
  const std::string name = "MAIL/00000001.MES";

  for (size_t window : {kDiffWindow, size_t{2}}) {
    const std::string diff = MessageDiff(oldText, newText, name, DiffForm::kBytes, window);
    if (oldText == newText) {
      FUZZ_CHECK(diff.empty());
      continue;
    }
    FUZZ_CHECK(Apply(PatchLines(oldText), diff, name) == PatchLines(newText));
  }
  return 0;
}
