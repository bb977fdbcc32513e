#include "template/expand.h"
std::string TwoDigits(uint16_t n) {
  std::string s = std::to_string(n);
  return s.size() == 1 ? "0" + s : s;
}
void ExpandTemplateLine(TextWriter* out, std::string_view line, const RunState&) {
  WriteTextLine(out, line);
}
