/*
 * Makes upper-cased and shortened copies of byte strings; only a to z change case.
 */
#include "config/options.h"

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string Truncated(std::string_view s, size_t max) {
  return std::string(s.substr(0, max));
}
