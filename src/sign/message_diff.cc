#include "sign/message_diff.h"

#include <cstdint>
#include <vector>

#include "platform/codepage.h"

namespace {

constexpr size_t kContext = 3;
// Middles up to this many pairs of lines are matched line by line; a larger
// one is shown as removed and added whole, which is just as true.
constexpr size_t kMaxMatched = 4 * 1024 * 1024;

// A line without its line end; only the last line of a text can lack one.
struct Line {
  std::string_view text;
  bool ended = true;
  bool operator==(const Line&) const = default;
};

std::vector<Line> Lines(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    const size_t cr = text.find('\r');
    lines.push_back({text.substr(0, cr), cr != std::string_view::npos});
    if (cr == std::string_view::npos) break;
    text.remove_prefix(cr + 1);
    if (!text.empty() && text[0] == '\n') text.remove_prefix(1);
  }
  return lines;
}

// One line of the diff: ' ' kept, '-' removed, '+' added.
struct Edit {
  char kind;
  Line line;
  size_t oldAt, newAt;  // the line's place in each text, from 0
};

// The longest common subsequence of the middle parts a[from..) and b[from..),
// as edits.
void MatchMiddle(const std::vector<Line>& a, const std::vector<Line>& b,
                 size_t from, size_t aEnd, size_t bEnd, std::vector<Edit>* edits) {
  const size_t n = aEnd - from, m = bEnd - from;
  if (n == 0 || m == 0 || n * m > kMaxMatched) {
    for (size_t i = 0; i < n; ++i) edits->push_back({'-', a[from + i], from + i, from});
    for (size_t j = 0; j < m; ++j) edits->push_back({'+', b[from + j], aEnd, from + j});
    return;
  }
  // lengths[i][j]: the longest common part of a[i..] and b[j..].
  std::vector<uint32_t> lengths((n + 1) * (m + 1), 0);
  auto at = [m](size_t i, size_t j) { return i * (m + 1) + j; };
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      lengths[at(i, j)] = a[from + i] == b[from + j]
                              ? lengths[at(i + 1, j + 1)] + 1
                              : std::max(lengths[at(i + 1, j)], lengths[at(i, j + 1)]);
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[from + i] == b[from + j]) {
      edits->push_back({' ', a[from + i], from + i, from + j});
      ++i, ++j;
    } else if (i < n && (j == m || lengths[at(i + 1, j)] >= lengths[at(i, j + 1)])) {
      // Of a change, the removed lines come first.
      edits->push_back({'-', a[from + i], from + i, from + j});
      ++i;
    } else {
      edits->push_back({'+', b[from + j], from + i, from + j});
      ++j;
    }
  }
}

void AppendRange(std::string* out, char sign, size_t start, size_t count) {
  *out += sign;
  // An empty range names the line before it.
  *out += std::to_string(count == 0 ? start : start + 1);
  if (count != 1) {
    *out += ',';
    *out += std::to_string(count);
  }
}

}  // namespace

std::string MessageDiff(std::string_view oldText, std::string_view newText, const std::string& name) {
  const std::vector<Line> a = Lines(oldText), b = Lines(newText);
  size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  if (prefix == a.size() && prefix == b.size()) return "";

  std::vector<Edit> edits;
  for (size_t i = 0; i < prefix; ++i) edits.push_back({' ', a[i], i, i});
  MatchMiddle(a, b, prefix, a.size() - suffix, b.size() - suffix, &edits);
  for (size_t k = suffix; k-- > 0;)
    edits.push_back({' ', a[a.size() - 1 - k], a.size() - 1 - k, b.size() - 1 - k});

  std::string out = "--- " + name + "\n+++ " + name + "\n";
  // Hunks: each change with up to three kept lines around it, changes that
  // close together in one hunk.
  size_t e = 0;
  while (e < edits.size()) {
    while (e < edits.size() && edits[e].kind == ' ') ++e;
    if (e == edits.size()) break;
    const size_t start = e >= kContext ? e - kContext : 0;
    size_t end = e;
    for (;;) {
      while (end < edits.size() && edits[end].kind != ' ') ++end;
      size_t kept = end;
      while (kept < edits.size() && edits[kept].kind == ' ' && kept - end < 2 * kContext) ++kept;
      if (kept < edits.size() && edits[kept].kind != ' ') {
        end = kept;
        continue;
      }
      end = std::min(end + kContext, edits.size());
      break;
    }
    size_t oldCount = 0, newCount = 0;
    for (size_t k = start; k < end; ++k) {
      if (edits[k].kind != '+') ++oldCount;
      if (edits[k].kind != '-') ++newCount;
    }
    out += "@@ ";
    AppendRange(&out, '-', edits[start].oldAt, oldCount);
    out += ' ';
    AppendRange(&out, '+', edits[start].newAt, newCount);
    out += " @@\n";
    for (size_t k = start; k < end; ++k) {
      out += edits[k].kind;
      out += Cp437ToUtf8(edits[k].line.text);
      out += '\n';
      if (!edits[k].line.ended) out += "\\ No newline at end of file\n";
    }
    e = end;
  }
  return out;
}
