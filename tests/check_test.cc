// --check: every problem of a station's files as "FILE:LINE: text" (or
// "FILE: text") on standard output, exit code 1; a clean station gives exit
// code 0 and no output. A check never changes the station.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "station.h"

namespace {

// A station without a problem: a directory of one record, MAIL/, the
// settings with the templates they ask for, a full language file, a quote
// file and a mark.
void CleanStation(Station* s) {
  s->records.push_back(MakeRecord(1, "AB1CD", "1-AB1CD"));
  s->WriteDirectory();
  s->PutMessage(1, DosLines({"Hello."}));
  s->Put("PENMARK.CFG", DosLines({"# settings", "SUPCALL=AB1CD", "NOSIGN=NOCALL,ROBOT", "ACK_P"}));
  for (const char* name : {"AB1CD.HDR", "AB1CD.SIG", "ROBOT.hdr", "ROBOT.sig"})
    s->Put(name, DosLines({"template"}));
  s->Put("PENMARK.LNG", std::string(451, '\0'));
  s->Put("PENMARK.ORI", DosLines({"A quote."}));
  s->Put("PENMARK.BID", "0");
}

std::string Words(const std::string& stem, int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += (i > from ? " " : "") + stem + std::to_string(i);
  return s;
}

void Remove(const Station& s, const std::string& name) {
  std::filesystem::remove_all(s.root() + name);
}

struct CheckCase {
  const char* name;
  std::function<void(Station*)> change;  // what goes wrong with the clean station
  std::vector<std::string> lines;        // "@" stands for the station's directory
};

std::string InStation(std::string text, const Station& s) {
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, s.root());
  return text;
}

TEST(Check, ACleanStationHasNoProblems) {
  Station s;
  CleanStation(&s);
  InstallProgram(s);
  const auto before = Listing(s.root());
  ProgramResult r = RunPenmark(s, WithArgs({"--check"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Listing(s.root()), before);
  // Without the optional files there is nothing to say either.
  for (const char* name : {"PENMARK.CFG", "PENMARK.LNG", "PENMARK.BID", "ROBOT.hdr", "ROBOT.sig",
                           "AB1CD.HDR", "AB1CD.SIG"})
    Remove(s, name);
  r = RunPenmark(s, WithArgs({"--check"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
}

TEST(Check, EachProblemOnItsLine) {
  const std::string cfg = "@PENMARK.CFG";
  const CheckCase cases[] = {
      {"a missing letter",
       [](Station* s) { s->Put("PENMARK.CFG", DosLines({"SUPCAL=AB1CD"})); },
       {cfg + ":1: 'SUPCAL=AB1CD' is not a setting; did you mean 'SUPCALL=AB1CD'?"}},
      {"a hyphen for the underscore, on line 2",
       [](Station* s) { s->Put("PENMARK.CFG", DosLines({"SUPCALL=AB1CD", "ACK-P"})); },
       {cfg + ":2: 'ACK-P' is not a setting; did you mean 'ACK_P'?"}},
      // Lines counted as the program reads them, a byte order mark skipped.
      {"CR alone ends a line",
       [](Station* s) { s->Put("PENMARK.CFG", "SUPCALL=AB1CD\rACK_P\n\nACK-P"); },
       {cfg + ":4: 'ACK-P' is not a setting; did you mean 'ACK_P'?"}},
      {"a byte order mark",
       [](Station* s) { s->Put("PENMARK.CFG", "\xEF\xBB\xBFSUPCAL=AB1CD\n"); },
       {cfg + ":1: 'SUPCAL=AB1CD' is not a setting; did you mean 'SUPCALL=AB1CD'?"}},
      {"a blank before the keyword",
       [](Station* s) { s->Put("PENMARK.CFG", DosLines({"SUPCALL=AB1CD", " ACK_P"})); },
       {cfg + ":2: ' ACK_P' is not a setting; did you mean 'ACK_P'?"}},
      {"blanks around '=' and lower case",
       [](Station* s) { s->Put("PENMARK.CFG", DosLines({"supcall = AB1CD"})); },
       {cfg + ":1: 'supcall = AB1CD' is not a setting (no blank may stand before '='); "
              "did you mean 'SUPCALL=AB1CD'?"}},
      {"nine SUPCALL callsigns",
       [](Station* s) {
         s->Put("PENMARK.CFG", DosLines({"SUPCALL=" + Words("CA", 1, 9)}));
         for (int i = 1; i <= 7; ++i)
           for (const char* ext : {".HDR", ".SIG"}) s->Put("CA" + std::to_string(i) + ext, "x\r\n");
       },
       {cfg + ":1: callsign 'CA8' is beyond the seventh SUPCALL slot and is not used",
        cfg + ":1: callsign 'CA9' is beyond the seventh SUPCALL slot and is not used"}},
      {"a callsign of eight characters",
       [](Station* s) { s->Put("PENMARK.CFG", DosLines({"SUPCALL=AB1CDEFG"})); },
       // The templates looked for are those of the callsign as cut.
       {cfg + ":1: callsign 'AB1CDEFG' is longer than six characters; 'AB1CDE' is used",
        "@AB1CDE.HDR: not found: messages of SUPCALL callsign AB1CDE get no header",
        "@AB1CDE.SIG: not found: messages of SUPCALL callsign AB1CDE get no signature"}},
      {"a second SUPCALL line",
       [](Station* s) { s->Put("PENMARK.CFG", DosLines({"SUPCALL=AB1CD", "#", "SUPCALL=AB1CD"})); },
       {cfg + ":3: a second SUPCALL= line: its callsigns overwrite those of line 1, slot by slot"}},
      {"a 31st NOSIGN row, on the second NOSIGN line",
       [](Station* s) {
         s->Put("PENMARK.CFG", DosLines({"SUPCALL=AB1CD", "NOSIGN=" + Words("N", 1, 20),
                                         "NOSIGN=" + Words("N", 21, 31)}));
       },
       {cfg + ":3: NOSIGN callsign 'N31' is beyond the thirtieth row and is not used"}},
      {"7PLUSSIGN without 7PLUS_TOO",
       [](Station* s) {
         s->Put("PENMARK.CFG", DosLines({"SUPCALL=AB1CD", "7PLUSSIGN=plus.sig"}));
         s->Put("PLUS.HDR", "x\r\n");
         s->Put("PLUS.SIG", "x\r\n");
       },
       {cfg + ":2: '7PLUSSIGN' does not work without '7PLUS_TOO'"}},
      {"NO_ACD and no callsign",
       [](Station* s) { s->Put("PENMARK.CFG", DosLines({"NO_ACD", "SUPCALL=A"})); },
       {cfg + ": 'NO_ACD' is set and no callsign is set with SUPCALL=: nothing can be signed"}},
      {"no header for a SUPCALL callsign",
       [](Station* s) { Remove(*s, "AB1CD.HDR"); },
       {"@AB1CD.HDR: not found: messages of SUPCALL callsign AB1CD get no header"}},
      {"neither template for a SUPCALL callsign",
       [](Station* s) {
         Remove(*s, "AB1CD.HDR");
         Remove(*s, "AB1CD.SIG");
       },
       {"@AB1CD.HDR: not found: messages of SUPCALL callsign AB1CD get no header",
        "@AB1CD.SIG: not found: messages of SUPCALL callsign AB1CD get no signature"}},
      {"no signature for a NOSIGN row's files",
       [](Station* s) { Remove(*s, "ROBOT.sig"); },
       {"@ROBOT.sig: not found: messages to NOSIGN callsign NOCALL get no signature"}},
      // PENMARK.LNG and PENMARK.ORI are looked for in the current directory,
      // here the station's own.
      {"a short PENMARK.LNG",
       [](Station* s) { s->Put("PENMARK.LNG", std::string(100, '\0')); },
       {"PENMARK.LNG: 100 bytes do not fill its table of 451; the built-in names stand in for the rest"}},
      {"no PENMARK.ORI",
       [](Station* s) { Remove(*s, "PENMARK.ORI"); },
       {"PENMARK.ORI: not found; the built-in sentence is used"}},
      {"a directory at PENMARK.BID",
       [](Station* s) {
         Remove(*s, "PENMARK.BID");
         MakeDir(s->root() + "PENMARK.BID");
       },
       {"@PENMARK.BID: could not be read: not a regular file"}},
      {"no QUAYNET.DMS",
       [](Station* s) { Remove(*s, "QUAYNET.DMS"); },
       {"@QUAYNET.DMS: not found"}},
      {"QUAYNET.DMS not of whole records",
       [](Station* s) { s->Put("QUAYNET.DMS", std::string(130, 'x')); },
       {"@QUAYNET.DMS: 130 bytes are not a whole number of 128-byte records; the last 2 bytes are never "
        "read"}},
      {"no MAIL", [](Station* s) { Remove(*s, "MAIL"); }, {"@MAIL: not found"}},
      // In the order of the lines of PENMARK.CFG, then the other files.
      {"several at once",
       [](Station* s) {
         s->Put("PENMARK.CFG", DosLines({"7PLUSSIGN=PLUS", "ACK-P", "SUPCALL=AB1CD"}));
         Remove(*s, "PENMARK.ORI");
         Remove(*s, "MAIL");
       },
       {cfg + ":1: '7PLUSSIGN' does not work without '7PLUS_TOO'",
        cfg + ":2: 'ACK-P' is not a setting; did you mean 'ACK_P'?",
        "@PLUS.HDR: not found: 7PLUS messages get no header",
        "@PLUS.SIG: not found: 7PLUS messages get no signature",
        "PENMARK.ORI: not found; the built-in sentence is used", "@MAIL: not found"}},
  };
  for (const CheckCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    Station s;
    CleanStation(&s);
    tc.change(&s);
    InstallProgram(s);
    const auto before = Listing(s.root());
    ProgramResult r = RunPenmark(s, WithArgs({"--check"}));
    std::string expected;
    for (const std::string& line : tc.lines) expected += InStation(line, s) + "\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "");
    // Nothing changed, no PENMARK.LCK made.
    EXPECT_EQ(Listing(s.root()), before);
  }
}

bool SetprivWorks() {
  return std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true >/dev/null 2>&1") == 0;
}

TEST(Check, APenmarkBidThatCannotBeRead) {
  Station s;
  CleanStation(&s);
  RunOptions o = WithArgs({"--check"});
  if (geteuid() == 0) {
    // Root reads the file whatever its mode: check as an ordinary user.
    if (!SetprivWorks()) GTEST_SKIP() << "running as root, and setpriv cannot drop it";
    chmod(s.root().c_str(), 0777);
    for (const auto& e : std::filesystem::recursive_directory_iterator(s.root()))
      chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
    o.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  ASSERT_EQ(chmod((s.root() + "PENMARK.BID").c_str(), 0), 0);
  InstallProgram(s);
  const auto before = Listing(s.root());
  ProgramResult r = RunPenmark(s, o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, s.root() + "PENMARK.BID: could not be read: Permission denied\n");
  EXPECT_EQ(Listing(s.root()), before);
}

// Two blanks at the end of a NOSIGN= line leave a blank after the last
// item; the reader takes it as one more (empty) item, and the row it uses
// is one that the next line's callsign no longer gets.
TEST(Check, TheRowTakenByTrailingBlanksOfANoSignLineIsCounted) {
  auto fill = [](Station* s) {
    CleanStation(s);
    s->records = {MakeRecord(1, "AB1CD", "1-AB1CD", 'N', "LAST")};
    s->WriteDirectory();
    s->Put("PENMARK.CFG",
           DosLines({"SUPCALL=AB1CD", "NOSIGN=" + Words("N", 1, 29) + "  ", "NOSIGN=LAST"}));
  };
  // The run: LAST is not in the list, its message is signed.
  Station run;
  fill(&run);
  ProgramResult r = RunPenmark(run);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Signing message #1 using call AB1CD....Signed.\n\n1 message(s) signed.\n\n");
  // The check is to say so.
  Station s;
  fill(&s);
  r = RunPenmark(s, WithArgs({"--check"}));
  EXPECT_EQ(r.out, s.root() + "PENMARK.CFG:2: blanks at the end of the NOSIGN list take a row of the thirty\n" +
                       s.root() + "PENMARK.CFG:3: NOSIGN callsign 'LAST' is beyond the thirtieth row and is not used\n");
  EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
