/*
 * Both functions fold byte by byte through FoldLetter; comparing sizes first keeps the index
 * within both views.
 */
#include "pc/letter_case.h"

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldLetter(c);
  return out;
}

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldLetter(a[i]) != FoldLetter(b[i])) return false;
  return true;
}
