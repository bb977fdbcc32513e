#include "sign/host_line.h"

#include "core/failure.h"
#include "platform/file.h"

namespace {

StripResult ReadFailed(const TextReader& in, Failure* failure) {
  *failure = FailureOf(in.error);
  return StripResult::kFailed;
}

}  // namespace

bool IsOriginalLine(std::string_view line) { return line.starts_with("Original "); }

bool IsHostLine(std::string_view line) {
  return line.starts_with("#QNT") || line.starts_with("[\xAF\xAF");
}

StripResult StripHostLine(TextReader* in, TextStore* out, bool* originalSeen, Failure* failure,
                          int* shift) {
  if (shift) *shift = 0;
  // Leading lines up to the first non-empty one; the rewritten text holds an
  // empty line for each of them, so only their count is kept.
  std::string line;
  size_t leading = 0;
  while (!TextAtEnd(in) && line.empty()) {
    ReadTextLine(in, &line);
    ++leading;
  }
  if (in->error) return ReadFailed(*in, failure);

  std::string original;
  bool hasOriginal = false;
  const bool lastLine = TextAtEnd(in);
  if (!lastLine) {
    if (IsOriginalLine(line)) {
      original = line;
      hasOriginal = true;
      ReadTextLine(in, &line);
      *originalSeen = true;
    }
    while (!TextAtEnd(in) && line.empty()) ReadTextLine(in, &line);
    if (in->error) return ReadFailed(*in, failure);
  }
  if (!IsHostLine(line)) return StripResult::kUnchanged;

  for (size_t i = 0; i < leading; ++i) WriteTextLine(&out->out, "");
  if (!lastLine) {
    if (hasOriginal) {
      WriteTextLine(&out->out, original);
      WriteTextLine(&out->out, "");
    }
    // Drop the host line and the empty lines right after it.
    ReadTextLine(in, &line);
    while (!TextAtEnd(in) && line.empty()) ReadTextLine(in, &line);
    WriteTextLine(&out->out, line);
    if (shift) *shift = in->lines - static_cast<int>(leading + (hasOriginal ? 2 : 0) + 1);
    while (!TextAtEnd(in)) {
      ReadTextLine(in, &line);
      WriteTextLine(&out->out, line);
    }
    if (in->error) return ReadFailed(*in, failure);
  }
  int error = 0;
  if (!FinishTextStore(out, &error)) {
    *failure = FailureOf(error);
    return StripResult::kFailed;
  }
  return StripResult::kRemoved;
}
