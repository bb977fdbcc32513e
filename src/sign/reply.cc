#include "sign/reply.h"

std::string ReformattedReplyLine(std::string_view line, bool niceRe) {
  std::string s(line);
  // Close up "> >" from the first mark on, as far as marks and single
  // blanks alternate. p is 0-based here.
  size_t p = 0;
  while (p + 2 < s.size() && s[p] == '>' && s[p + 1] == ' ' && s[p + 2] == '>') {
    s.erase(p + 1, 1);
    ++p;
  }
  if (!niceRe) {
    if (p + 1 < s.size() && s[p + 1] == ' ') s.erase(p + 1, 1);
    return s;
  }
  size_t k = 0;
  while (k < s.size() && s[k] == '>') ++k;
  const std::string_view marks = std::string_view(s).substr(0, k);
  const std::string_view rest = std::string_view(s).substr(k);
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back(' ');
  out.append(marks);
  if (rest.empty() || rest[0] != ' ') out.push_back(' ');
  out.append(rest);
  return out;
}

void ReformatReplyLine(TextWriter* out, std::string_view line, bool niceRe) {
  WriteTextLine(out, ReformattedReplyLine(line, niceRe));
}
