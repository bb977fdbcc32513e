// Fuzzes the expansion of template lines.
//
// Input: the first 128 bytes are the directory record of the message (zeros
// where the input is shorter), the rest is the template line, cut to the 255
// bytes a template line is read into. The clock is the fake machine's; run
// from a directory without PENMARK.ORI, "%O" gives the built-in quote.
//
// Checked: the line is expanded whole; the output ends in CR LF; a line without '%' comes out as it is,
// followed by CR LF; and a line whose every '%' opens no code comes out
// without its '%' bytes, followed by CR LF.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fake_machine.h"
#include "fuzz_check.h"
#include "platform/folder.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"
#include "core/record.h"
#include "template/expand.h"

namespace {

// The bytes that make a code after '%', the letters in either case.
bool OpensCode(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return std::string_view("TDMRBSVO#%").find(c) != std::string_view::npos;
}

// Every '%' of |line| is the last byte or followed by a byte that opens no
// code; such a '%' is dropped and the byte after it is written as text.
bool OnlyPlainPercents(std::string_view line) {
  for (size_t at = line.find('%'); at != std::string_view::npos; at = line.find('%', at + 1))
    if (at + 1 < line.size() && OpensCode(line[at + 1])) return false;
  return true;
}

std::string WithoutPercents(std::string_view line) {
  std::string s;
  for (char c : line)
    if (c != '%') s.push_back(c);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char raw[kDirectoryRecordSize] = {};
  const size_t recordBytes = std::min(size, kDirectoryRecordSize);
  std::memcpy(raw, data, recordBytes);
  std::string_view line(reinterpret_cast<const char*>(data) + recordBytes, size - recordBytes);
  line = line.substr(0, kMaxLine);

  FakeMachine m;
  InitFakeMachine(&m);
  DirectoryRecord record;
  DecodeDirectoryRecord(raw, &record);
  LanguageTable language;
  // The working directory has no PENMARK.ORI: "%O" gives the built-in quote.
  static Folder current;
  if (current.fd < 0) OpenFolder("", &current);
  QuoteFile quotes;
  quotes.dir = &current;
  TemplateContext ctx;
  ctx.record = &record;
  ctx.language = &language;
  ctx.machine = &m.machine;
  ctx.quotes = &quotes;

  std::string out;
  TextWriter w;
  MemoryTextWriter(&out, &w);
  // Without PENMARK.ORI nothing can keep a line from being expanded.
  FUZZ_CHECK(ExpandTemplateLine(&w, line, ctx));
  CloseTextWriter(&w);

  FUZZ_CHECK(out.size() >= 2 && std::string_view(out).substr(out.size() - 2) == "\r\n");
  if (line.find('%') == std::string_view::npos) FUZZ_CHECK(out == std::string(line) + "\r\n");
  if (OnlyPlainPercents(line)) FUZZ_CHECK(out == WithoutPercents(line) + "\r\n");
  return 0;
}
