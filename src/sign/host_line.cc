#include "sign/host_line.h"

#include "platform/syscalls.h"

namespace {

void LogStart(Console* c, int32_t number, size_t callsignLength) {
  std::string text = "Removing QUAYNET line in message #" + std::to_string(number);
  // The dots put "Removed." in the column of the same message's "Signed.".
  if (callsignLength > 1) text.append(callsignLength - 1, '.');
  LogWrite(c, text);
}

StripResult ReadFailed(const TextReader& in, std::string* err) {
  *err = ErrorText(in.error);
  return IsLastingFault(in.error) ? StripResult::kUnfit : StripResult::kFailed;
}

}  // namespace

bool IsOriginalLine(std::string_view line) { return line.starts_with("Original "); }

bool IsHostLine(std::string_view line) {
  return line.starts_with("#QNT") || line.starts_with("[\xAF\xAF");
}

StripResult StripHostLine(Console* c, int32_t number, size_t callsignLength, TextReader* in,
                          TextStore* out, bool* originalSeen, std::string* err) {
  // Leading lines up to the first non-empty one; the rewritten text holds an
  // empty line for each of them, so only their count is kept.
  std::string line;
  size_t leading = 0;
  while (!TextAtEnd(in) && line.empty()) {
    ReadTextLine(in, &line);
    ++leading;
  }
  if (in->error) return ReadFailed(*in, err);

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
    if (in->error) return ReadFailed(*in, err);
  }
  if (!IsHostLine(line)) return StripResult::kUnchanged;

  LogStart(c, number, callsignLength);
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
    while (!TextAtEnd(in)) {
      ReadTextLine(in, &line);
      WriteTextLine(&out->out, line);
    }
    if (in->error) return ReadFailed(*in, err);
  }
  if (!FinishTextStore(out, err)) return StripResult::kFailed;
  LogLine(c, "Removed.");
  return StripResult::kRemoved;
}
