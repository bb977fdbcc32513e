// --check: every finding of a station's files as "FILE:LINE: error: text"
// or "FILE:LINE: warning: text" (without "LINE:" where no line applies) on
// standard output, exit code 1 when one is an error; a clean station gives
// exit code 0 and no output. A check never changes the station.
#include <grp.h>
#include <pwd.h>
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
  int exitCode;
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
  // Without the optional files there is nothing to say either: one
  // template of the callsign that signs is enough.
  for (const char* name : {"PENMARK.CFG", "PENMARK.LNG", "PENMARK.BID", "ROBOT.hdr", "ROBOT.sig",
                           "AB1CD.HDR"})
    Remove(s, name);
  r = RunPenmark(s, WithArgs({"--check"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
}

// Each finding of a station, one change of the clean station at a time:
// its lines ("@" stands for the station's directory, which is the current
// one here, so the files are named relative to it) and the exit code, 1 when
// one of them is an error.
TEST(Check, EachFindingWithItsSeverity) {
  const CheckCase cases[] = {
      // PENMARK.CFG: what may be meant is a warning.
      {"a missing letter",
       [](Station* s) { s->Put("PENMARK.CFG", DosLines({"SUPCAL=AB1CD"})); },
       {"PENMARK.CFG:1: warning: 'SUPCAL=AB1CD' is not a setting; did you mean 'SUPCALL=AB1CD'?"}, 0},
      {"a hyphen for the underscore, on line 2",
       [](Station* s) { s->Put("PENMARK.CFG", DosLines({"SUPCALL=AB1CD", "ACK-P"})); },
       {"PENMARK.CFG:2: warning: 'ACK-P' is not a setting; did you mean 'ACK_P'?"}, 0},
      // Lines counted as the program reads them, a byte order mark skipped.
      {"CR alone ends a line",
       [](Station* s) { s->Put("PENMARK.CFG", "SUPCALL=AB1CD\rACK_P\n\nACK-P"); },
       {"PENMARK.CFG:4: warning: 'ACK-P' is not a setting; did you mean 'ACK_P'?"}, 0},
      {"a byte order mark",
       [](Station* s) { s->Put("PENMARK.CFG", "\xEF\xBB\xBFSUPCAL=AB1CD\n"); },
       {"PENMARK.CFG:1: warning: 'SUPCAL=AB1CD' is not a setting; did you mean 'SUPCALL=AB1CD'?"}, 0},
      {"a blank before the keyword",
       [](Station* s) { s->Put("PENMARK.CFG", DosLines({"SUPCALL=AB1CD", " ACK_P"})); },
       {"PENMARK.CFG:2: warning: ' ACK_P' is not a setting; did you mean 'ACK_P'?"}, 0},
      {"blanks around '=' and lower case",
       [](Station* s) { s->Put("PENMARK.CFG", DosLines({"supcall = AB1CD"})); },
       {"PENMARK.CFG:1: warning: 'supcall = AB1CD' is not a setting (no blank may stand before '='); "
        "did you mean 'SUPCALL=AB1CD'?"}, 0},
      // The file as it is named on disk, so that an editor finds it.
      {"the settings file in lower case",
       [](Station* s) {
         Remove(*s, "PENMARK.CFG");
         s->Put("penmark.cfg", DosLines({"SUPCALL=AB1CD", "NOSIGN=NOCALL,ROBOT", "ACK-P"}));
       },
       {"penmark.cfg:3: warning: 'ACK-P' is not a setting; did you mean 'ACK_P'?"}, 0},
      {"nine SUPCALL callsigns",
       [](Station* s) {
         s->Put("PENMARK.CFG", DosLines({"SUPCALL=" + Words("CA", 1, 9)}));
         for (int i = 1; i <= 7; ++i) s->Put("CA" + std::to_string(i) + ".HDR", "x\r\n");
       },
       {"PENMARK.CFG:1: warning: callsign 'CA8' is beyond the seventh SUPCALL slot and is not used",
        "PENMARK.CFG:1: warning: callsign 'CA9' is beyond the seventh SUPCALL slot and is not used"}, 0},
      // The templates looked for are those of the callsign as cut.
      {"a callsign of eight characters",
       [](Station* s) { s->Put("PENMARK.CFG", DosLines({"SUPCALL=AB1CDEFG"})); },
       {"PENMARK.CFG:1: warning: callsign 'AB1CDEFG' is longer than six characters; 'AB1CDE' is used",
        "AB1CDE.HDR: warning: neither AB1CDE.HDR nor AB1CDE.SIG is there: messages of SUPCALL "
        "callsign 'AB1CDE' get neither a header nor a signature"}, 0},
      {"a second SUPCALL line",
       [](Station* s) { s->Put("PENMARK.CFG", DosLines({"SUPCALL=AB1CD", "#", "SUPCALL=AB1CD"})); },
       {"PENMARK.CFG:3: warning: a second SUPCALL= line: its callsigns overwrite those of line 1, slot by slot"}, 0},
      // A NOSIGN callsign that is not used has its mail signed: an error.
      {"a 31st NOSIGN row, on the second NOSIGN line",
       [](Station* s) {
         s->Put("PENMARK.CFG", DosLines({"SUPCALL=AB1CD", "NOSIGN=" + Words("N", 1, 20),
                                         "NOSIGN=" + Words("N", 21, 31)}));
       },
       {"PENMARK.CFG:3: error: NOSIGN callsign 'N31' is beyond the thirtieth row and is not used: "
        "its mail is signed"}, 1},
      {"7PLUSSIGN without 7PLUS_TOO",
       [](Station* s) { s->Put("PENMARK.CFG", DosLines({"SUPCALL=AB1CD", "7PLUSSIGN=plus.sig"})); },
       {"PENMARK.CFG:2: warning: '7PLUSSIGN' does not work without '7PLUS_TOO'"}, 0},
      // The reader's configuration error, which ends every run.
      {"NO_ACD and no callsign",
       [](Station* s) { s->Put("PENMARK.CFG", DosLines({"NO_ACD", "SUPCALL=A"})); },
       {"PENMARK.CFG: error: 'NO_ACD' is set and no callsign is set with SUPCALL=: nothing can be signed"}, 1},
      // A callsign's text never reaches the terminal raw.
      {"a SUPCALL callsign with an ESC",
       [](Station* s) { s->Put("PENMARK.CFG", DosLines({"SUPCALL=AB1CD X\x1B[2J"})); },
       {"X\xE2\x86\x90[2J.HDR: warning: neither X\xE2\x86\x90[2J.HDR nor X\xE2\x86\x90[2J.SIG is "
        "there: messages of SUPCALL callsign 'X\xE2\x86\x90[2J' get neither a header nor a signature"}, 0},

      // Templates: one of a pair is enough; neither is a warning.
      {"no header for a SUPCALL callsign", [](Station* s) { Remove(*s, "AB1CD.HDR"); }, {}, 0},
      {"no signature for a NOSIGN row's files", [](Station* s) { Remove(*s, "ROBOT.sig"); }, {}, 0},
      {"neither template for a SUPCALL callsign",
       [](Station* s) {
         Remove(*s, "AB1CD.HDR");
         Remove(*s, "AB1CD.SIG");
       },
       {"AB1CD.HDR: warning: neither AB1CD.HDR nor AB1CD.SIG is there: messages of SUPCALL callsign "
        "'AB1CD' get neither a header nor a signature"}, 0},
      {"neither template for a callsign that its BIDs select",
       [](Station* s) {
         s->records.push_back(MakeRecord(2, "EF3GH", "2-EF3GH"));
         s->WriteDirectory();
         s->PutMessage(2, DosLines({"Hello."}));
       },
       {"EF3GH.HDR: warning: neither EF3GH.HDR nor EF3GH.SIG is there: messages signed with callsign "
        "'EF3GH' get neither a header nor a signature"}, 0},
      {"names that differ only in letter case",
       [](Station* s) {
         WriteFile(s->mailDir() + "00000001.mes", DosLines({"Hello again."}));
         s->Put("ab1cd.hdr", DosLines({"template"}));
         s->Put("Ab1cd.Hdr", DosLines({"template"}));
       },
       {"MAIL/00000001.MES: warning: '00000001.mes' differs from it only in letter case: the "
        "host's DOS names ignore it, so the host sees only one of them",
        "AB1CD.HDR: warning: 'Ab1cd.Hdr', 'ab1cd.hdr' differ from it only in letter case: the "
        "host's DOS names ignore it, so the host sees only one of them"}, 0},
      {"a template that is a directory",
       [](Station* s) {
         Remove(*s, "AB1CD.SIG");
         MakeDir(s->root() + "ab1cd.sig");
       },
       {"ab1cd.sig: error: could not be read: not a regular file"}, 0 + 1},
      {"an unknown template code",
       [](Station* s) { s->Put("AB1CD.SIG", DosLines({"73 de %M", "%q and 100%"})); },
       {"AB1CD.SIG:2: warning: '%q' is no template code; 'q' is written as it is"}, 0},
      {"no PENMARK.ORI, and no template uses %O", [](Station* s) { Remove(*s, "PENMARK.ORI"); }, {}, 0},
      {"no PENMARK.ORI while a template uses %O",
       [](Station* s) {
         Remove(*s, "PENMARK.ORI");
         s->Put("ROBOT.sig", DosLines({"73", "%o"}));
       },
       {"PENMARK.ORI: warning: not found, and ROBOT.sig uses %O: the built-in sentence is used"}, 0},
      // An editor's UTF-8 read as code page 437; with the mark or CHARSET=UTF-8 it is converted.
      {"a template in UTF-8",
       [](Station* s) { s->Put("AB1CD.SIG", DosLines({"73", "Gr\xC3\xBC\xC3\x9F" "e"})); },
       {"AB1CD.SIG:2: warning: 'Gr\xE2\x94\x9C\xE2\x95\x9D\xE2\x94\x9C\xC6\x92" "e' looks like UTF-8 "
        "but is read as code page 437; add the line 'CHARSET=UTF-8' to PENMARK.CFG (or start the file "
        "with a UTF-8 byte order mark)"}, 0},
      {"a quote file in UTF-8",
       [](Station* s) { s->Put("PENMARK.ORI", DosLines({"One.", "\xE2\x86\x92 Two."})); },
       {"PENMARK.ORI:2: warning: '\xCE\x93\xC3\xA5\xC3\x86 Two.' looks like UTF-8 but is read as "
        "code page 437; add the line 'CHARSET=UTF-8' to PENMARK.CFG (or start the file with a UTF-8 "
        "byte order mark)"}, 0},
      {"a template in UTF-8 with CHARSET=UTF-8",
       [](Station* s) {
         s->Put("PENMARK.CFG", DosLines({"SUPCALL=AB1CD", "NOSIGN=NOCALL,ROBOT", "charset=utf-8"}));
         s->Put("AB1CD.SIG", DosLines({"Gr\xC3\xBC\xC3\x9F" "e"}));
       }, {}, 0},
      {"a template in UTF-8 with its byte order mark",
       [](Station* s) { s->Put("AB1CD.SIG", "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e\n"); }, {}, 0},
      {"code page 437 text", [](Station* s) { s->Put("AB1CD.SIG", DosLines({"Gr\x81\xE1" "e"})); }, {}, 0},

      // The other files.
      {"a short PENMARK.LNG",
       [](Station* s) { s->Put("PENMARK.LNG", std::string(100, '\0')); },
       {"PENMARK.LNG: warning: 100 bytes do not fill its table of 451; the built-in names stand in for the rest"}, 0},
      {"a directory at PENMARK.BID",
       [](Station* s) {
         Remove(*s, "PENMARK.BID");
         MakeDir(s->root() + "PENMARK.BID");
       },
       {"PENMARK.BID: error: could not be read: not a regular file"}, 1},
      {"no QUAYNET.DMS",
       [](Station* s) { Remove(*s, "QUAYNET.DMS"); },
       {"QUAYNET.DMS: error: not found"}, 1},
      {"QUAYNET.DMS not of whole records",
       [](Station* s) { s->Put("QUAYNET.DMS", std::string(130, '\0')); },
       {"QUAYNET.DMS: warning: 130 bytes are not a whole number of 128-byte records; the last 2 bytes "
        "are never read"}, 0},
      {"no MAIL",
       [](Station* s) { Remove(*s, "MAIL"); },
       {"MAIL: error: not found: every message is passed over as not found"}, 1},

      // Pending messages, as the run selects and reads them.
      {"a pending message whose /FILE templates are missing",
       [](Station* s) { s->PutMessage(1, DosLines({"#QNT 1 AB1CD", "", "/file nosuch.txt", "Hello."})); },
       {"MAIL/00000001.MES:3: error: its '/FILE nosuch' names templates that are not there (nosuch.hdr, "
        "nosuch.sig in @): every run stops at this message"}, 1},
      {"a pending message in lower case, its /FILE after an original line",
       [](Station* s) {
         Remove(*s, "MAIL/00000001.MES");
         WriteFile(s->mailDir() + "00000001.mes", DosLines({"Original to X", "", "/FILE gone", "Hi."}));
       },
       {"MAIL/00000001.mes:3: error: its '/FILE gone' names templates that are not there (gone.hdr, "
        "gone.sig in @): every run stops at this message"}, 1},
      {"a /FILE with one of its templates",
       [](Station* s) {
         s->PutMessage(1, DosLines({"/FILE half", "Hello."}));
         s->Put("HALF.SIG", DosLines({"%Z"}));
       },
       // Its templates are looked at too.
       {"HALF.SIG:1: warning: '%Z' is no template code; 'Z' is written as it is"}, 0},
      {"a /FILE of a message the mark covers",
       [](Station* s) {
         s->PutMessage(1, DosLines({"/FILE nosuch", "Hello."}));
         s->Put("PENMARK.BID", "1");
       }, {}, 0},
      {"a /FILE of an ACK message",
       [](Station* s) {
         s->records = {MakeRecord(1, "AB1CD", "1-AB1CD", 'N', "ALL", "", "ACK:thanks")};
         s->WriteDirectory();
         s->PutMessage(1, DosLines({"/FILE nosuch", "Hello."}));
       }, {}, 0},
      {"a /FILE of a message from another station",
       [](Station* s) {
         s->records = {MakeRecord(1, "ZZ9ZZ", "1-OTHER")};
         s->WriteDirectory();
         s->PutMessage(1, DosLines({"/FILE nosuch", "Hello."}));
       }, {}, 0},
      {"a /FILE that is not the first body line",
       [](Station* s) { s->PutMessage(1, DosLines({"Hello.", "/FILE nosuch"})); }, {}, 0},
      {"a message that every run leaves as it is",
       [](Station* s) { s->PutMessage(1, "Hello.\r\n\x1A" "more\r\n"); },
       {"MAIL/00000001.MES: warning: is left as it is by every run: text follows a Ctrl-Z"}, 0},
      // Where other users may write, a link is not followed: the run passes
      // such a message and stops at such a template.
      {"a message that is a symbolic link in a MAIL that others may write",
       [](Station* s) {
         Remove(*s, "MAIL/00000001.MES");
         std::filesystem::create_symlink(s->root() + "PENMARK.ORI", s->mailDir() + "00000001.MES");
         std::filesystem::permissions(s->mailDir(), std::filesystem::perms::all);
       },
       {"MAIL/00000001.MES: warning: is left as it is by every run: not a regular file: a symbolic "
        "link, in a directory that other users may write"}, 0},
      {"a template that is a symbolic link in a station that others may write",
       [](Station* s) {
         Remove(*s, "AB1CD.SIG");
         std::filesystem::create_symlink(s->root() + "AB1CD.HDR", s->root() + "AB1CD.SIG");
         std::filesystem::permissions(s->root(), std::filesystem::perms::group_write,
                                      std::filesystem::perm_options::add);
       },
       {"AB1CD.SIG: error: could not be read: not a regular file: a symbolic link, in a directory "
        "that other users may write"}, 1},

      // In the order of the lines of PENMARK.CFG, then the other files.
      {"several at once",
       [](Station* s) {
         s->Put("PENMARK.CFG", DosLines({"7PLUSSIGN=PLUS", "ACK-P", "SUPCALL=AB1CD"}));
         s->Put("AB1CD.HDR", DosLines({"%O %K"}));
         Remove(*s, "PENMARK.ORI");
         Remove(*s, "MAIL");
       },
       {"PENMARK.CFG:1: warning: '7PLUSSIGN' does not work without '7PLUS_TOO'",
        "PENMARK.CFG:2: warning: 'ACK-P' is not a setting; did you mean 'ACK_P'?",
        "MAIL: error: not found: every message is passed over as not found",
        "AB1CD.HDR:1: warning: '%K' is no template code; 'K' is written as it is",
        "PENMARK.ORI: warning: not found, and AB1CD.HDR uses %O: the built-in sentence is used"}, 1},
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
    EXPECT_EQ(r.exitCode, tc.exitCode);
    EXPECT_EQ(r.err, "");
    // Nothing changed, no PENMARK.LCK made.
    EXPECT_EQ(Listing(s.root()), before);
  }
}

// What --check calls an error is what the run then meets: a "/FILE" without
// its templates ends every run with 255, and a check that found nothing
// wrong is followed by a run that ends well.
TEST(Check, ItsErrorIsWhatTheRunMeets) {
  Station s;
  CleanStation(&s);
  s.PutMessage(1, DosLines({"/FILE nosuch", "Hello."}));
  EXPECT_EQ(RunPenmark(s, WithArgs({"--check"})).exitCode, 1);
  ProgramResult r = RunPenmark(s);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(RunPenmark(s).exitCode, 255);  // and again
  s.Put("NOSUCH.HDR", DosLines({"Header"}));
  EXPECT_EQ(RunPenmark(s, WithArgs({"--check"})).exitCode, 0);
  r = RunPenmark(s);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(s.GetMessage(1), DosLines({"", "Header", "Hello.", "* PENMARK v 2.5"}));
}

// Run from elsewhere, the files are named by their absolute paths; below
// the current directory, relative to it.
TEST(Check, FilesOutsideTheCurrentDirectoryAreNamedInFull) {
  Station s;
  CleanStation(&s);
  s.Put("AB1CD.HDR", DosLines({"%Q"}));
  TempDir elsewhere;
  RunOptions o = WithArgs({"--check"});
  o.cwd = elsewhere.path;
  o.args = {"--check"};
  ProgramResult r = RunPenmark(s, o);
  EXPECT_EQ(r.out, s.root() + "AB1CD.HDR:1: warning: '%Q' is no template code; 'Q' is written as it is\n");
  EXPECT_EQ(r.exitCode, 0);
  // From the station's parent: relative to it.
  const std::string root = s.root().substr(0, s.root().size() - 1);
  const std::string parent = root.substr(0, root.rfind('/') + 1);
  o.cwd = parent;
  r = RunPenmark(s, o);
  EXPECT_EQ(r.out, root.substr(parent.size()) +
                       "/AB1CD.HDR:1: warning: '%Q' is no template code; 'Q' is written as it is\n");
}

// The sample station that ships with the program has nothing wrong.
TEST(Check, TheSampleStationPasses) {
  Station s;
  std::filesystem::copy(PENMARK_SOURCE_DIR "/station", s.root(),
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::overwrite_existing);
  InstallProgram(s);
  const auto before = Listing(s.root());
  ProgramResult r = RunPenmark(s, WithArgs({"--check"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Listing(s.root()), before);
}

bool SetprivWorks() {
  return std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true >/dev/null 2>&1") == 0;
}

// Files that the running user may not read, and a mail directory that it
// may not write: errors, since the run that meets them fails. Root reads and
// writes whatever the modes say: the check then runs as an ordinary user.
TEST(Check, WhatTheRunningUserCannotReadOrReplace) {
  const bool root = geteuid() == 0;
  if (root && !SetprivWorks()) GTEST_SKIP() << "running as root, and setpriv cannot drop it";
  const passwd* user = getpwuid(root ? 65534 : geteuid());
  const std::string name = user ? user->pw_name : std::to_string(root ? 65534 : geteuid());
  const struct {
    const char* file;
    mode_t mode;
    std::string line;
  } cases[] = {
      {"PENMARK.BID", 0, "PENMARK.BID: error: could not be read: Permission denied (as user " + name + ")"},
      {"PENMARK.CFG", 0, "PENMARK.CFG: error: could not be read: Permission denied (as user " + name + ")"},
      {"AB1CD.SIG", 0, "AB1CD.SIG: error: could not be read: Permission denied (as user " + name + ")"},
      {"MAIL/00000001.MES", 0, "MAIL/00000001.MES: error: could not be read: Permission denied (as user " + name + ")"},
      {"MAIL", 0555,
       "MAIL: error: the running user cannot create files in it: Permission denied (as user " +
           name + "); every signing run fails"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.file);
    Station s;
    CleanStation(&s);
    RunOptions o = WithArgs({"--check"});
    if (root) {
      // The station is the unprivileged user's, as a station is its host's.
      InstallProgram(s);
      lchown(s.root().c_str(), 65534, 65534);
      for (const auto& e : std::filesystem::recursive_directory_iterator(s.root()))
        lchown(e.path().c_str(), 65534, 65534);
      o.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    ASSERT_EQ(chmod((s.root() + tc.file).c_str(), tc.mode), 0);
    InstallProgram(s);
    const auto before = Listing(s.root());
    ProgramResult r = RunPenmark(s, o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, tc.line + "\n");
    EXPECT_EQ(Listing(s.root()), before);
    // And the run, as the same user, does fail on it.
    RunOptions run;
    run.wrapper = o.wrapper;
    EXPECT_EQ(RunPenmark(s, run).exitCode, 255);
  }
}

// Where no lease can be had (here a library preloaded into the run refuses
// every lease, as NFS does), a run finds a host that holds a message open
// for writing among the open files in /proc; --check warns of what it cannot
// see there. A run as root sees every process; a run as another user sees
// only that user's own, whatever /proc's hidepid says: as root, the station
// is made an unprivileged user's, which the run works as, in a mount
// namespace whose /proc hides other users' processes (hidepid=2).
TEST(Check, WhatARunWithoutLeasesCannotSeeOfAWriter) {
  const bool root = geteuid() == 0;
  if (root && std::system("unshare -m --propagation private true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "running as root, and unshare cannot make a mount namespace here";
  const uid_t uid = root ? 65534 : geteuid();
  const passwd* user = getpwuid(uid);
  const std::string userName = user ? user->pw_name : std::to_string(uid);
  const gid_t gid = root ? 65534 : getegid();
  const group* g = getgrgid(gid);
  const std::string groupName = g ? g->gr_name : std::to_string(gid);
  const std::string unseen =
      " that holds a message open for writing while it is signed is not seen, and what it writes "
      "afterwards is lost";
  const struct {
    const char* name;
    bool hideProc;
    bool asUser;  // the station another user's, with /proc hidepid=2 (as root)
    mode_t mode;  // of the message
    std::vector<std::string> lines;
  } cases[] = {
      {"/proc shown", false, false, 0644, {}},
      {"/proc hidden", true, false, 0644,
       {"MAIL: warning: no lease can be had on its messages (Invalid argument), and /proc shows "
        "no processes: a process" + unseen}},
      {"as a user, a message that others may write", false, true, 0666,
       {"MAIL/00000001.MES: warning: other users may write it (" + userName + ":" + groupName +
        ", mode 0666), no lease can be had in MAIL (Invalid argument), and /proc shows user " +
        userName + " the open files of its own processes only: a process of another user that "
        "holds it open for writing while it is signed is not seen, and what it writes afterwards "
        "is lost"}},
      {"as a user, a message that only the user may write", false, true, 0644, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Station s;
    CleanStation(&s);
    InstallProgram(s);
    RunOptions o = WithArgs({"--check"});
    o.env = {"LD_PRELOAD=" PENMARK_NO_LEASE_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0"};
    if (c.hideProc) o.env.push_back("NO_LEASE_HIDE_PROC=1");
    ASSERT_EQ(chmod((s.mailDir() + "00000001.MES").c_str(), c.mode), 0);
    if (c.asUser && root) {
      ASSERT_EQ(lchown(s.root().c_str(), uid, gid), 0);
      for (const auto& e : std::filesystem::recursive_directory_iterator(s.root()))
        ASSERT_EQ(lchown(e.path().c_str(), uid, gid), 0);
      // The run becomes the station's owner itself; the leak checker cannot
      // follow it there.
      o.env[1] = "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0";
      o.wrapper = {"unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                   "mount -t proc -o hidepid=2 proc /proc && exec \"$0\" \"$@\""};
    }
    const auto before = Listing(s.root());
    const ProgramResult r = RunPenmark(s, o);
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Listing(s.root()), before);
  }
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
  EXPECT_EQ(r.out,
            "PENMARK.CFG:2: warning: blanks at the end of the NOSIGN list take a row of the thirty\n"
            "PENMARK.CFG:3: error: NOSIGN callsign 'LAST' is beyond the thirtieth row and is not used: "
            "its mail is signed\n");
  EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
