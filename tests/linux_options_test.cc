// The options that begin with "--": a wrong one ends the program before it
// touches the station, --help lists them, --station runs a station from
// anywhere, and --quiet keeps a cron job's mail empty when there is nothing
// to say.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pty_terminal.h"
#include "station.h"

namespace {

// A station on which a run would change several files: a message to sign
// (host line and all), its mark, and a leftover of a killed run.
void FillStation(Station* s) {
  s->records.push_back(MakeRecord(1, "AB1CD", "1-AB1CD", 'N', "ALL", "WW"));
  s->WriteDirectory();
  s->PutMessage(1, DosLines({"#QNT 1 AB1CD", "", "Hello.", "> > reply"}));
  s->Put("AB1CD.HDR", DosLines({"Header"}));
  s->Put("AB1CD.SIG", DosLines({"%O"}));
  s->Put("PENMARK.ORI", DosLines({"A quote."}));
  s->Put("PENMARK.BID", "0");
  WriteFile(s->mailDir() + "PENMARK.$$$", "left by a killed run");
}

const char kTryHelp[] = "Try 'penmark --help' for more information.\n";

TEST(LinuxOptions, AWrongOptionEndsWithCodeTwoAndChangesNothing) {
  const struct {
    std::vector<std::string> args;
    std::string complaint;
  } cases[] = {
      {{"--bogus"}, "penmark: unrecognized option '--bogus'\n"},
      {{"--dry-runx"}, "penmark: unrecognized option '--dry-runx'\n"},
      {{"--Check"}, "penmark: unrecognized option '--Check'\n"},  // letter case counts here
      {{"--"}, "penmark: unrecognized option '--'\n"},
      {{"--station"}, "penmark: option '--station' requires an argument\n"},
      {{"--station", ""}, "penmark: option '--station' requires an argument\n"},
      {{"--station="}, "penmark: unrecognized option '--station='\n"},
      {{"--check", "--dry-run"}, "penmark: --check and --dry-run cannot be used together\n"},
      {{"--quiet\r"}, "penmark: unrecognized option '--quiet\\r'\n"},
      // Good options before it do not start anything; "/H" after it is never read.
      {{"/F", "--dry-run", "--bogus", "/H"}, "penmark: unrecognized option '--bogus'\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(testing::PrintToString(tc.args));
    Station s;
    FillStation(&s);
    InstallProgram(s);
    const auto before = Listing(s.root());
    ProgramResult r = RunPenmark(s, WithArgs(tc.args));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, tc.complaint + kTryHelp);
    // Not even PENMARK.LCK: nothing was created, removed or written.
    EXPECT_EQ(Listing(s.root()), before);
  }
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LinuxOptions, HelpInTheGnuLayoutAndTheDosHelp) {
  Station s;
  FillStation(&s);
  InstallProgram(s);
  const auto before = Listing(s.root());
  ProgramResult dos = RunPenmark(s, WithArgs({"/H"}));
  EXPECT_EQ(dos.exitCode, 0);
  EXPECT_EQ(dos.out.rfind("PENMARK version 2.5", 0), 0u) << dos.out;
  EXPECT_NE(dos.out.find("\n/F      -   Forward messages when signed.\n"), std::string::npos);
  ProgramResult r = RunPenmark(s, WithArgs({"--help", "--bogus"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  // The usage first, one table of the DOS and the Linux options, the
  // manual last.
  const std::vector<std::string> lines = LinesOf(r.out);
  ASSERT_GT(lines.size(), 10u) << r.out;
  EXPECT_EQ(lines.front(), "Usage: penmark [/F] [OPTION]...");
  for (const char* option : {"/F", "/H", "--version", "--station DIR", "--dry-run", "--check",
                             "--quiet", "--forward-command CMD", "--help"})
    EXPECT_NE(r.out.find(std::string(option) + " "), std::string::npos) << option;
  EXPECT_NE(lines.back().find("penmark(1)"), std::string::npos) << lines.back();
  EXPECT_EQ(Listing(s.root()), before);
  // "-h", "-?" and "/?" are the same help, and sign nothing; "-H" is the
  // DOS form, ignored (and said to be), so a run signs.
  for (const char* form : {"-h", "-?", "/?"}) {
    SCOPED_TRACE(form);
    ProgramResult shortForm = RunPenmark(s, WithArgs({form}));
    EXPECT_EQ(shortForm.exitCode, 0);
    EXPECT_EQ(shortForm.out, r.out);
    EXPECT_EQ(shortForm.err, "");
    EXPECT_EQ(Listing(s.root()), before);
  }
  ProgramResult ignored = RunPenmark(s, WithArgs({"-H"}));
  EXPECT_EQ(ignored.exitCode, 0);
  EXPECT_EQ(ignored.out.find("Usage:"), std::string::npos) << ignored.out;
  EXPECT_EQ(ignored.err, "penmark: ignored argument '-H' (see 'penmark --help')\n");
  EXPECT_NE(Listing(s.root()), before);
}

// Habits of other tools start a run, as they always did on DOS, but never
// without a word; a crontab saved with CR LF still forwards.
TEST(LinuxOptions, IgnoredArgumentsAreNamedAndACarriageReturnEndsAWord) {
  Station s;
  FillStation(&s);
  s.Put("PENMARK.CFG", "FORWARDCMD=cat > " + s.root() + "keys\r\n");
  ASSERT_EQ(chmod((s.root() + "PENMARK.CFG").c_str(), 0644), 0);
  const ProgramResult r = RunPenmark(s, WithArgs({"-n", "-q", "/F\r", "-n"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err,
            "penmark: ignored argument '-n' (see 'penmark --help')\n"
            "penmark: ignored argument '-q' (see 'penmark --help')\n");
  EXPECT_NE(r.out.find("Signed."), std::string::npos) << r.out;
  EXPECT_EQ(s.Get("keys"), " FWD\r");
}

TEST(LinuxOptions, OnATerminalTheyWritePlainTextAndLeaveTheTerminalAlone) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {{{"--bogus"}, 2}, {{"--help"}, 0}, {{"/H"}, 0}, {{"--version"}, 0}, {{"--check"}, 0}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.args[0]);
    Station s;
    FillStation(&s);
    InstallProgram(s);
    const auto before = Listing(s.root());
    PtyProgram p;
    p.Start(s, WithArgs(tc.args));
    ASSERT_TRUE(p.WaitExit()) << p.output;
    EXPECT_EQ(p.exitCode, tc.exitCode);
    // No screen, no colours, no cursor: the terminal's own line ends only.
    EXPECT_EQ(p.output.find('\x1b'), std::string::npos) << p.output;
    if (tc.exitCode == 2) {
      EXPECT_EQ(p.output,
                "penmark: unrecognized option '--bogus'\r\nTry 'penmark --help' for more information.\r\n");
    }
    termios now = p.Settings();
    EXPECT_EQ(now.c_lflag, p.found.c_lflag);
    EXPECT_EQ(now.c_iflag, p.found.c_iflag);
    EXPECT_EQ(Listing(s.root()), before);
  }
}

// PENMARK.LNG with day names made of |tag| and the day's number.
std::string LanguageFile(const std::string& tag, bool monthFirst) {
  std::string bytes(51, ' ');
  for (int slot = 0; slot < 19; ++slot) {
    std::string name = tag + std::to_string(slot);
    std::string field(21, ' ');
    field[0] = static_cast<char>(name.size());
    field.replace(1, name.size(), name);
    bytes += field;
  }
  bytes += static_cast<char>(monthFirst ? 1 : 0);
  return bytes;
}

TEST(LinuxOptions, StationDirectoryGivenFromElsewhere) {
  for (const std::string form : {"--station DIR", "--station=DIR/"}) {
    SCOPED_TRACE(form);
    Station s;
    s.records.push_back(MakeRecord(1, "AB1CD", "1-AB1CD"));
    s.WriteDirectory();
    s.PutMessage(1, DosLines({"Hello."}));
    s.Put("AB1CD.HDR", DosLines({"On %d2"}));
    s.Put("AB1CD.SIG", DosLines({"%O"}));
    s.Put("PENMARK.ORI", DosLines({"Quote of the station."}));
    s.Put("PENMARK.LNG", LanguageFile("Sta", false));
    // The working directory holds its own: they must not be used.
    TempDir elsewhere;
    WriteFile(elsewhere.path + "PENMARK.ORI", DosLines({"Quote of the working directory."}));
    WriteFile(elsewhere.path + "PENMARK.LNG", LanguageFile("Cwd", true));
    const auto cwdBefore = Listing(elsewhere.path);

    std::string dir = s.root();
    dir.pop_back();  // given without its "/"
    RunOptions o;
    o.cwd = elsewhere.path;
    o.argv0 = PENMARK_BINARY;  // the program lives outside the station
    o.args = form == "--station DIR" ? std::vector<std::string>{"--station", dir}
                                     : std::vector<std::string>{"--station=" + dir + "/"};
    ProgramResult r = RunPenmark(s, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Signing message #1 using call AB1CD....Signed.\n\n1 message(s) signed.\n\n");
    // The day's name comes from the station's PENMARK.LNG (slots 0 to 6 are
    // the days of the week), the quote from its PENMARK.ORI.
    const std::string message = s.GetMessage(1);
    const std::string day = message.substr(2, 7);  // the header line, after the empty first one
    EXPECT_TRUE(day.rfind("On Sta", 0) == 0 && day[6] >= '0' && day[6] <= '6') << message;
    EXPECT_EQ(message, DosLines({"", day, "Hello.", "Quote of the station.", "* PENMARK v 2.5"}));
    EXPECT_EQ(s.Get("PENMARK.BID"), "1");
    EXPECT_TRUE(FileThere(s.root() + "PENMARK.LCK"));
    EXPECT_EQ(Listing(elsewhere.path), cwdBefore);

    // The check looks in the same places.
    RunOptions check = o;
    check.args.push_back("--check");
    r = RunPenmark(s, check);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(unlink((s.root() + "PENMARK.ORI").c_str()), 0);
    r = RunPenmark(s, check);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, s.root() + "PENMARK.ORI: warning: not found, and " + s.root() +
                         "AB1CD.SIG uses %O: the built-in sentence is used\n");
    EXPECT_EQ(Listing(elsewhere.path), cwdBefore);
  }
}

// A station directory that is not there: the run (a dry run too) ends at
// once and says so.
TEST(LinuxOptions, StationDirectoryThatIsNotThere) {
  Station s;
  TempDir parent;
  const std::string missing = parent.path + "gone";
  RunOptions o;
  o.argv0 = PENMARK_BINARY;
  o.args = {"--station", missing};
  ProgramResult r = RunPenmark(s, o);
  EXPECT_EQ(r.exitCode, 255);
  // Said first and alone: no word of the lock or of QUAYNET.DMS.
  EXPECT_EQ(r.err, "penmark: " + missing + "/: no such directory\n");
  EXPECT_EQ(r.out, "\nNo messages signed.\n");
  o.args.push_back("--dry-run");
  r = RunPenmark(s, o);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.err, "penmark: " + missing + "/: no such directory\n");
  EXPECT_FALSE(FileThere(missing));
}

// Two stations made alike, one run with --quiet and one without.
struct QuietCase {
  const char* name;
  void (*fill)(Station*);
  int exitCode;
  const char* loudOut;  // what the run writes without --quiet
  const char* err;      // on standard error either way; "@" stands for the station's directory
  bool silent;          // --quiet writes nothing at all
};

void NothingToSign(Station* s) {
  s->records.push_back(MakeRecord(1, "AB1CD", "1-AB1CD"));
  s->records.push_back(MakeRecord(2, "ZZ9ZZ", "2-OTHER"));
  s->WriteDirectory();
  s->PutMessage(1, DosLines({"Signed before."}));
  s->Put("PENMARK.BID", "1");
}

void OneToSign(Station* s) {
  s->records.push_back(MakeRecord(1, "AB1CD", "1-AB1CD"));
  s->WriteDirectory();
  s->PutMessage(1, DosLines({"Hello."}));
}

void OnlyASkip(Station* s) {
  s->records.push_back(MakeRecord(1, "AB1CD", "1-AB1CD"));
  s->WriteDirectory();
  s->PutMessage(1, DosLines({"/SKIP", "Hello."}));
}

void MissingMessage(Station* s) {
  s->records.push_back(MakeRecord(1, "AB1CD", "1-AB1CD"));
  s->WriteDirectory();
}

void NoDirectoryFile(Station*) {}

std::string InStation(std::string text, const Station& s) {
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, s.root());
  return text;
}

TEST(LinuxOptions, QuietSaysNothingOnlyWhenThereIsNothingToSay) {
  const QuietCase cases[] = {
      {"nothing to sign", NothingToSign, 0, "\nNo messages signed.\n", "", true},
      // A message rewritten without its /SKIP line is not signed.
      {"only a /SKIP", OnlyASkip, 0, "Skipping message #1...(/SKIP in message)\n\nNo messages signed.\n",
       "", true},
      {"one signed", OneToSign, 0,
       "Signing message #1 using call AB1CD...Signed.\n\n1 message(s) signed.\n\n", "", false},
      // An error the run went on after, and a fatal one.
      {"a message missing", MissingMessage, 0, "\nNo messages signed.\n",
       "Error! File not found ! (@MAIL/00000001.MES)\n", false},
      {"QUAYNET.DMS missing", NoDirectoryFile, 255, "\nNo messages signed.\n",
       "Fatal Error: 'QUAYNET.DMS' not found!\npenmark: looked for QUAYNET.DMS in @\n", false},
  };
  for (const QuietCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    Station loudStation, quietStation;
    tc.fill(&loudStation);
    tc.fill(&quietStation);
    ProgramResult loud = RunPenmark(loudStation);
    ProgramResult quiet = RunPenmark(quietStation, WithArgs({"--quiet"}));
    EXPECT_EQ(loud.exitCode, tc.exitCode);
    EXPECT_EQ(loud.out, tc.loudOut);
    EXPECT_EQ(loud.err, InStation(tc.err, loudStation));
    EXPECT_EQ(quiet.exitCode, tc.exitCode);
    EXPECT_EQ(quiet.out, tc.silent ? "" : loud.out);
    EXPECT_EQ(quiet.err, InStation(tc.err, quietStation));
    // The run does its work all the same.
    EXPECT_EQ(quietStation.GetMessage(1), loudStation.GetMessage(1));
    EXPECT_EQ(quietStation.Get("PENMARK.BID"), loudStation.Get("PENMARK.BID"));
  }
}

// A forward that cannot be typed (no terminal, as under cron) is reported
// on standard error; the log that explains the run belongs on standard
// output then, as it does after any other report.
TEST(LinuxOptions, QuietKeepsTheLogWhenTheForwardCannotBeDelivered) {
  auto fill = [](Station* s) {
    // Handled by an earlier run, but addressed to WW: the forward is wanted.
    s->records.push_back(MakeRecord(1, "AB1CD", "1-AB1CD", 'N', "ALL", "WW"));
    s->WriteDirectory();
    s->PutMessage(1, DosLines({"Signed before."}));
    s->Put("PENMARK.BID", "1");
  };
  Station loudStation, quietStation;
  fill(&loudStation);
  fill(&quietStation);
  ProgramResult loud = RunPenmark(loudStation, WithArgs({"/F"}));
  ProgramResult quiet = RunPenmark(quietStation, WithArgs({"/F", "--quiet"}));
  EXPECT_EQ(loud.exitCode, 0);
  EXPECT_EQ(loud.out, "\nNo messages signed.\n");
  EXPECT_EQ(loud.err.rfind("Forward command not delivered: ", 0), 0u) << loud.err;
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, loud.err);
  EXPECT_EQ(quiet.out, loud.out);
}

}  // namespace

namespace {

// A standard output that fails: what only writes to it says so and ends
// with 255 (quietly when the reader closed the pipe); a signing run goes on.
TEST(LinuxOptions, AStandardOutputThatFailsIsSaid) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool closedPipe;
    int exitCode;
    std::string err;  // "@" for the station's directory
  } cases[] = {
      {"help, full disk", {"--help"}, false, 255, "penmark: standard output: No space left on device\n"},
      {"short help, full disk", {"-h"}, false, 255, "penmark: standard output: No space left on device\n"},
      {"version, full disk", {"--version"}, false, 255, "penmark: standard output: No space left on device\n"},
      {"help, closed pipe", {"--help"}, true, 255, ""},
      {"check, full disk", {"--check"}, false, 255, "penmark: standard output: No space left on device\n"},
      {"dry run, full disk", {"--dry-run"}, false, 255, "penmark: standard output: No space left on device\n"},
      {"dry run, closed pipe", {"--dry-run"}, true, 255, ""},
      {"a signing run goes on", {}, false, 0, "penmark: standard output: No space left on device\n"},
      {"and on a closed pipe", {}, true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station s;
    FillStation(&s);
    s.Put("PENMARK.CFG", DosLines({"SUPCAL=AB1CD"}));  // something for --check to say
    RunOptions o = WithArgs(c.args);
    o.stdoutClosedPipe = c.closedPipe;
    if (!c.closedPipe) o.stdoutPath = "/dev/full";
    const ProgramResult r = RunPenmark(s, o);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.err, c.err);
    // The signing run signed all the same.
    if (c.args.empty()) {
      EXPECT_NE(s.GetMessage(1).find("* PENMARK v 2.5"), std::string::npos);
    }
  }
}

}  // namespace

namespace {

TEST(LinuxOptions, StationTextNeverReachesTheOutputAsControlBytes) {
  // A directive naming templates with an escape sequence in their name, and
  // a sender whose callsign holds one: the log, the alerts and the notice
  // show its glyph.
  Station s;
  s.records.push_back(MakeRecord(1, "AB\x1B[2J", "1-AB\x1B[2J"));
  s.records.push_back(MakeRecord(2, "AB1CD", "2-AB1CD"));
  s.WriteDirectory();
  s.PutMessage(1, DosLines({"Hello."}));
  s.PutMessage(2, DosLines({"/FILE x\x1B]0;owned\x07y", "Text"}));
  const ProgramResult r = RunPenmark(s);
  EXPECT_EQ(r.exitCode, 255);
  for (const std::string& text : {r.out, r.err}) {
    for (char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 32) << text;
  }
  EXPECT_NE(r.out.find("Signing message #1 using call AB\u2190[2J...Signed."), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("penmark: looked for x\u2190]0;owned\u2022y.hdr and x\u2190]0;owned\u2022y.sig in "),
            std::string::npos)
      << r.err;
}

// An installed program is no station: started by its path from a station,
// it signs the station it was started in; from a directory without one, it
// ends naming both places, and makes nothing in either.
TEST(LinuxOptions, AnInstalledProgramWorksOnTheCurrentDirectory) {
  TempDir bin;
  const std::string installed = bin.path + "penmark";
  WriteFile(installed, ReadFile(PENMARK_BINARY));
  ASSERT_EQ(chmod(installed.c_str(), 0755), 0);
  RunOptions o;
  o.program = o.argv0 = installed;
  for (const char* where : {"the station", "an empty directory"}) {
    SCOPED_TRACE(where);
    Station s;
    OneToSign(&s);
    TempDir empty;
    const bool inStation = std::string(where) == "the station";
    o.cwd = inStation ? s.root() : empty.path;
    InstallProgram(s);
    const auto stationBefore = Listing(s.root());
    const ProgramResult r = RunPenmark(s, o);
    EXPECT_EQ(Entries(bin.path), std::vector<std::string>{"penmark"});
    if (inStation) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, "Signing message #1 using call AB1CD...Signed.\n\n1 message(s) signed.\n\n");
      EXPECT_EQ(s.GetMessage(1), DosLines({"Hello.", "* PENMARK v 2.5"}));
    } else {
      EXPECT_EQ(r.exitCode, 255);
      EXPECT_EQ(r.err, "Fatal Error: 'QUAYNET.DMS' not found!\npenmark: looked for QUAYNET.DMS in " +
                           bin.path + " and " + empty.path + "\n");
      EXPECT_TRUE(Entries(empty.path).empty());
      EXPECT_EQ(Listing(s.root()), stationBefore);
    }
  }
}

}  // namespace
