// Fuzzes the reader of PENMARK.CFG: the input is the whole file, read from
// memory by the rules of the operator's files and applied to the settings of a fresh run.
//
// Checked after every input: the settings stay within the sizes the rest of
// the program relies on, applying the file's lines one by one gives the same
// settings as LoadConfigFrom, and the file is refused exactly when ACD is off
// and no callsign is set.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.h"
#include "fuzz_check.h"
#include "platform/text_reader.h"

namespace {

bool HasLowerCase(std::string_view s) {
  for (char c : s)
    if (c >= 'a' && c <= 'z') return true;
  return false;
}

void CheckLimits(const SignerOptions& o) {
  for (const std::string& call : o.supCalls) FUZZ_CHECK(call.size() <= kCallsignMax);
  FUZZ_CHECK(o.noSignCount <= kNoSignRows);
  for (const NoSignEntry& row : o.noSign) {
    FUZZ_CHECK(row.callsign.size() <= kCallsignMax);
    FUZZ_CHECK(row.fileBase.size() <= kFileBaseMax);
  }
  FUZZ_CHECK(o.plusSignBase.size() <= kFileBaseMax);
  FUZZ_CHECK(!HasLowerCase(o.plusSignBase));
}

bool SameOptions(const SignerOptions& a, const SignerOptions& b) {
  if (a.copyLine != b.copyLine || a.ackP != b.ackP || a.removeHostLine != b.removeHostLine ||
      a.niceRe != b.niceRe || a.acd != b.acd || a.skip7Plus != b.skip7Plus ||
      a.noSignCount != b.noSignCount || a.supCalls != b.supCalls ||
      a.plusSignBase != b.plusSignBase)
    return false;
  for (size_t i = 0; i < kNoSignRows; ++i)
    if (a.noSign[i].callsign != b.noSign[i].callsign ||
        a.noSign[i].fileBase != b.noSign[i].fileBase)
      return false;
  return true;
}

// The lines of an operator's file, cut here independently of the reader: a
// byte order mark at the start is skipped; the text ends at the first
// Ctrl-Z; a CR or an LF ends a line, and an LF right after a CR belongs to
// that end; bytes after the last line end make one more line; a line keeps
// its first kMaxLine bytes.
std::vector<std::string> TextLines(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  text = text.substr(0, text.find(kCtrlZ));
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    lines.emplace_back(text.substr(0, end).substr(0, kMaxLine));
    if (end == std::string_view::npos) break;
    const bool cr = text[end] == '\r';
    text.remove_prefix(end + 1);
    if (cr && !text.empty() && text[0] == '\n') text.remove_prefix(1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  SignerOptions options;
  std::vector<ConfigNotice> notices;
  TextReader cfg;
  MemoryTextReader(bytes, &cfg);
  const bool accepted = LoadConfigFrom(&cfg, &options, &notices);
  CheckLimits(options);

  SignerOptions byLines;
  for (const std::string& line : TextLines(bytes)) ApplyConfigLine(line, &byLines);
  FUZZ_CHECK(SameOptions(byLines, options));
  // Refused or not, the operator is told why.
  FUZZ_CHECK(accepted || !notices.empty());

  // A file in memory is always read to its end, so only the ACD check can
  // refuse it.
  FUZZ_CHECK(accepted == !(byLines.supCalls[0].empty() && !byLines.acd));
  return 0;
}
