// Removal of the host's marker line from the top of a message.
#ifndef PENMARK_SIGN_HOST_LINE_H_
#define PENMARK_SIGN_HOST_LINE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "platform/replace.h"
#include "platform/text_reader.h"

// A line that begins with "Original " (blank included).
bool IsOriginalLine(std::string_view line);
// The host's marker line as this pass sees it: it begins with "#QNT" (anything
// or nothing may follow) or with "[" and two bytes 0xAF. Deliberately wider
// than the marker lines of the directives (IsMarkerLine, "#QNT " with its
// blank): "#QNTX" at the top is removed here but is a body line there.
bool IsHostLine(std::string_view line);

enum class StripResult {
  kUnchanged,  // no host line at the top: nothing written
  kRemoved,    // |out| holds the message without it
  kFailed,     // a read or a write failed: |failure| tells why
};

// Reads the message from the start of |in|. When its first non-empty line, or
// the first non-empty line after a leading original line, is a host line,
// writes the message without that line and the empty lines after it into
// |out| (begun by the caller). Sets |originalSeen| when a leading original
// line is followed by more lines. |shift|, when given, tells where the lines
// of the rewritten text stood in the message: line n, from the first line
// after the host line on, was line n + |*shift| (0 when nothing was
// removed).
StripResult StripHostLine(TextReader* in, TextStore* out, bool* originalSeen, Failure* failure,
                          int* shift = nullptr);

#endif  // PENMARK_SIGN_HOST_LINE_H_
