/*
 * Copies a text up to a byte limit, shorter text whole.
 */
#include "core/options.h"

std::string Truncated(std::string_view s, size_t max) {
  return std::string(s.substr(0, max));
}
