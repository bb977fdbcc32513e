// Fuzzes the passes over one message: host line removal, the directives and
// the choice of templates, and the signed text, through SignMessage on a
// station directory of its own (on /dev/shm when there is one, so it stays
// in memory), with the fake machine's clock and a plain console.
//
// Input: byte 0 chooses settings (bit 0 KEEPLINE, bit 1 NICE_RE, bit 2
// 7PLUS_TOO, bit 3 a 7PLUS message, bit 4 a private message with ACK_P, bit
// 5 the recipient on the NOSIGN list, bit 6 with templates); the rest is the
// message file.
//
// Checked: no temporary file is left; a run that ends says why; a second
// call for the same record changes nothing; a signed message ends with the
// copy line (and "/Ack" when asked for); and a message that none of the
// passes has reason to change (no marker line, no directive, no reply line,
// nothing a rewrite would lose) comes out as its lines from the first
// non-empty one, followed by the copy line, byte for byte.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fake_machine.h"
#include "fuzz_check.h"
#include "pc/console.h"
#include "pc/letter_case.h"
#include "platform/text_reader.h"
#include "core/record.h"
#include "sign/pipeline.h"

namespace {

struct Desk {
  std::string dir;  // ends in "/"
  Desk() {
    const std::string base =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path().string();
    std::string tmpl = base + "/penmark-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(tmpl.data()) != nullptr);
    dir = tmpl + "/";
    std::filesystem::create_directory(dir + "MAIL");
  }
  ~Desk() { std::filesystem::remove_all(dir); }
};

Desk& TheDesk() {
  static Desk desk;
  return desk;
}

void Put(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  FUZZ_CHECK(std::fclose(f) == 0);
}

std::string Get(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

// The message's lines as the host writes them (CR ends a line, an LF right
// after it belongs to that end), when it holds nothing that any pass looks
// at or that a rewrite would refuse; false otherwise.
bool PlainLines(std::string_view text, std::vector<std::string>* lines) {
  while (!text.empty() && text.back() == '\x1A') text.remove_suffix(1);
  if (text.find('\x1A') != std::string_view::npos) return false;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      line.push_back(text[i]);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines->push_back(line);
    line.clear();
  }
  if (!line.empty()) lines->push_back(line);
  for (const std::string& l : *lines) {
    if (l.size() > kMaxMessageLine || l.starts_with(">") || l.starts_with("#QNT") ||
        l.starts_with("[\xAF\xAF") || l.starts_with("Original "))
      return false;
    std::string upper;
    for (char c : l.substr(0, 5)) upper.push_back(FoldLetter(c));
    if (upper == "/FILE" || upper == "/SKIP") return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::string_view message(reinterpret_cast<const char*>(data) + 1, size - 1);
  Desk& desk = TheDesk();
  const std::string messagePath = desk.dir + "MAIL/" + MessageFileName(7);
  Put(messagePath, message);
  std::filesystem::remove(desk.dir + "PENMARK.BID");
  const bool templates = choice & 0x40;
  for (const char* name : {"AB1CD.HDR", "AB1CD.SIG"}) {
    if (templates)
      Put(desk.dir + name, "Template of %M\r\n");
    else
      std::filesystem::remove(desk.dir + name);
  }

  FakeMachine m;
  InitFakeMachine(&m);
  Console c;
  InitFakeConsole(&c, &m, /*plain=*/true);
  SigningState run;
  run.console = &c;
  run.machine = &m.machine;
  run.paths.program = desk.dir;
  run.paths.mail = desk.dir + "MAIL/";
  OpenStation(&run);
  SignerOptions& o = run.options;
  o.removeHostLine = !(choice & 0x01);
  o.niceRe = choice & 0x02;
  o.skip7Plus = !(choice & 0x04);
  o.ackP = choice & 0x10;
  if (choice & 0x20) {
    o.noSign[0] = {"SP0AM", ""};
    o.noSignCount = 1;
  }
  DirectoryRecord& r = run.record;
  r.msgType = (choice & 0x10) ? 'P' : 'B';
  r.status = 'N';
  r.number = 7;
  r.flags = (choice & 0x08) ? 0x80 : 0;
  SetField(r.fromCall, "AB1CD");
  SetField(r.toCall, (choice & 0x20) ? "SP0AM" : "ALL");
  SetField(r.subject, "Fuzz");
  SetField(r.bid, "77-AB1CD");

  const SignResult first = SignMessage(&run, 7, "AB1CD");
  FUZZ_CHECK(FinishMarks(&run));  // the end of the run
  Present(&c);  // the log, written out
  const std::string after = Get(messagePath);
  for (const std::string& d : {desk.dir, desk.dir + "MAIL/"})
    for (const auto& e : std::filesystem::directory_iterator(d)) {
      const std::string name = e.path().filename().string();
      FUZZ_CHECK(name.find("$$$") == std::string::npos && name.find("BI$") == std::string::npos &&
                 name.find(".JNL") == std::string::npos);
    }
  if (first == SignResult::kEndRun)
    FUZZ_CHECK(m.out.find("Aborted.") != std::string::npos ||
               m.out.find("* Error: ") != std::string::npos);

  if (first == SignResult::kDone) {
    // The mark is written: a second call does nothing at all.
    const std::string log = m.out;
    FUZZ_CHECK(SignMessage(&run, 7, "AB1CD") == SignResult::kDone);
    Present(&c);
    FUZZ_CHECK(Get(messagePath) == after);
    FUZZ_CHECK(m.out == log);
  }
  if (run.signedCount == 1) {
    const std::string tail = std::string("* PENMARK v 2.5\r\n") + (o.ackP ? "/Ack\r\n" : "");
    FUZZ_CHECK(after.size() >= tail.size() &&
               after.compare(after.size() - tail.size(), tail.size(), tail) == 0);
  }
  std::vector<std::string> lines;
  if (!templates && !(choice & 0x28) && PlainLines(message, &lines)) {
    FUZZ_CHECK(run.signedCount == 1);
    size_t firstLine = 0;
    while (firstLine + 1 < lines.size() && lines[firstLine].empty()) ++firstLine;
    std::string expected;
    for (size_t i = firstLine; i < lines.size(); ++i) expected += lines[i] + "\r\n";
    if (lines.empty()) expected = "\r\n";
    expected += "* PENMARK v 2.5\r\n";
    if (o.ackP) expected += "/Ack\r\n";
    FUZZ_CHECK(after == expected);
  }
  return 0;
}
