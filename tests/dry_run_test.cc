// --dry-run: the log of a real run, with a unified diff of each message that
// would change after its line, and not a byte of the station changed, no
// lock file made, no forward typed. The diffs are true: applied to the
// messages they give what the real run then writes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "pty_terminal.h"
#include "station.h"

namespace {

RunOptions AtFixedTime(const std::string& library, std::vector<std::string> args) {
  RunOptions o;
  o.args = std::move(args);
  o.env = {"LD_PRELOAD=" + library, "FAKETIME=@1998-03-05 09:05:30", "TZ=UTC",
           "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  return o;
}

// A station of every kind of message: handled by an earlier run, to sign
// (with a host line and a reply line), to a NOSIGN callsign, with /SKIP, an
// ACK, another to sign; and the leftovers of a killed run.
void FillStation(Station* s) {
  s->records.push_back(MakeRecord(10, "AB1CD", "10-AB1CD"));
  s->records.push_back(MakeRecord(11, "AB1CD", "11-AB1CD", 'N', "ALL", "WW", "Meeting"));
  s->records.push_back(MakeRecord(12, "AB1CD", "12-AB1CD", 'N', "NOCALL"));
  s->records.push_back(MakeRecord(13, "AB1CD", "13-AB1CD"));
  s->records.push_back(MakeRecord(14, "AB1CD", "14-AB1CD", 'N', "ALL", "", "ACK:thanks"));
  s->records.push_back(MakeRecord(15, "AB1CD", "15-AB1CD", 'N', "XY9Z", "", "Second"));
  s->records.push_back(MakeRecord(16, "AB1CD", "16-AB1CD", 'N', "ALL", "", "Gr\x81\xE1" "e"));
  s->WriteDirectory();
  s->PutMessage(10, DosLines({"Signed before.", "* PENMARK v 2.5"}));
  s->PutMessage(11, DosLines({"#QNT 11 AB1CD", "", "Meeting on Friday.", "> > bring logs", "73"}));
  s->PutMessage(12, DosLines({"For the robot."}));
  s->PutMessage(13, "/SKIP\r\nDraft.");  // its last line without a line end
  s->PutMessage(14, DosLines({"Thanks."}));
  // Long enough for a hunk at its top, one at the reply line and one at its end.
  std::vector<std::string> long15;
  for (int i = 1; i <= 20; ++i) long15.push_back(i == 10 ? "> > a reply" : "Line " + std::to_string(i));
  s->PutMessage(15, DosLines(long15));
  // Under a lower-case name: a host line, code page 437 text (umlauts, a
  // frame, an ESC), a reply line and a line that a CR alone ends.
  WriteFile(s->mailDir() + "00000016.mes",
            "[\xAF\xAF QUAYNET mail\r\n\r\nGr\x81\xE1" "e \xC9\xCD\xBB \x1B[1m\r\n> > a reply\r\n"
            "one\rtwo\r\n");
  s->Put("PENMARK.BID", "10");
  s->Put("PENMARK.CFG", DosLines({"NOSIGN=NOCALL"}));
  s->Put("AB1CD.HDR", DosLines({"Date: %D %T", "To %R @ %B: %S"}));
  s->Put("AB1CD.SIG", DosLines({"73 de %M", "%O"}));
  s->Put("PENMARK.ORI", DosLines({"The only quote."}));  // the draw cannot differ
  WriteFile(s->mailDir() + "PENMARK.$$$", "half a message");
  s->Put("PENMARK.BI$", "9");
}

// The log lines of a real run on that station.
const char kLog[] =
    "Removing QUAYNET line in message #11....Removed.\n"
    "Signing message #11 using call AB1CD....Signed.\n"
    "Skipping message #12 (NOCALL in NOSIGN list).\n"
    "Skipping message #13...(/SKIP in message)\n"
    "Skipping ACK-message #14.\n"
    "Signing message #15 using call AB1CD....Signed.\n"
    "Removing QUAYNET line in message #16....Removed.\n"
    "Signing message #16 using call AB1CD....Signed.\n"
    "\n3 message(s) signed.\n\n";

struct Diff {
  std::string after;  // the log line it follows
  std::string text;   // from its "---" line on
};

// The line counts of a hunk's "@@ -a,b +c,d @@" line; a count left out is 1.
bool HunkCounts(const std::string& head, int* oldCount, int* newCount) {
  std::istringstream in(head);
  std::string at, oldRange, newRange, close;
  if (!(in >> at >> oldRange >> newRange >> close) || at != "@@" || close != "@@") return false;
  auto count = [](const std::string& range) {
    const size_t comma = range.find(',');
    return comma == std::string::npos ? 1 : std::stoi(range.substr(comma + 1));
  };
  *oldCount = count(oldRange);
  *newCount = count(newRange);
  return oldRange[0] == '-' && newRange[0] == '+';
}

// Splits a dry run's output into its log and its diffs, reading each hunk
// by the line counts of its "@@" line.
void SplitDryRun(const std::string& out, std::string* log, std::vector<Diff>* diffs) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string lastLogLine;
  for (size_t i = 0; i < lines.size();) {
    if (lines[i].rfind("--- ", 0) != 0) {
      *log += lines[i] + "\n";
      lastLogLine = lines[i++];
      continue;
    }
    Diff d{lastLogLine, lines[i++] + "\n"};
    if (i < lines.size()) d.text += lines[i++] + "\n";  // "+++"
    while (i < lines.size() && lines[i].rfind("@@ -", 0) == 0) {
      int oldCount = 0, newCount = 0;
      ASSERT_TRUE(HunkCounts(lines[i], &oldCount, &newCount)) << lines[i];
      d.text += lines[i++] + "\n";
      while (i < lines.size() && (oldCount > 0 || newCount > 0)) {
        const char kind = lines[i].empty() ? '?' : lines[i][0];
        if (kind != '+') --oldCount;
        if (kind != '-') --newCount;
        d.text += lines[i++] + "\n";
        if (i < lines.size() && lines[i].rfind("\\ ", 0) == 0) d.text += lines[i++] + "\n";
      }
    }
    diffs->push_back(d);
  }
}

bool PatchWorks() { return std::system("patch --version >/dev/null 2>&1") == 0; }

// Applies a dry run's whole output, log lines and all, as an operator
// would: `cd STATION && patch -p0 < output`. False when patch refuses any
// of it (with no fuzz allowed).
bool PatchStation(const Station& station, const std::string& output) {
  TempDir work;
  WriteFile(work.path + "diff", output);
  const std::string command = "cd '" + station.root() +
                              "' && patch -p0 --silent --force --fuzz=0 --no-backup-if-mismatch < '" +
                              work.path + "diff'";
  return std::system(command.c_str()) == 0;
}

TEST(DryRun, ChangesNothingAndItsDiffsAreWhatTheRealRunWrites) {
  const std::string library = FakeTimeLibrary();
  if (library.empty()) GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
  Station dry, real;
  FillStation(&dry);
  FillStation(&real);
  InstallProgram(dry);
  const auto before = Listing(dry.root());

  ProgramResult d = RunPenmark(dry, AtFixedTime(library, {"--dry-run", "/F"}));
  EXPECT_EQ(d.exitCode, 0);
  // No forward is tried (it could not be delivered here: no terminal).
  EXPECT_EQ(d.err, "");
  // Not a byte, a mode, a name or a time changed; no PENMARK.LCK; the
  // leftovers still there.
  EXPECT_EQ(Listing(dry.root()), before);
  // And again: the second dry run sees the same station.
  ProgramResult again = RunPenmark(dry, AtFixedTime(library, {"--dry-run", "/F"}));
  EXPECT_EQ(again.out, d.out);
  EXPECT_EQ(Listing(dry.root()), before);

  std::string log;
  std::vector<Diff> diffs;
  SplitDryRun(d.out, &log, &diffs);
  // The log of the real run, and the forward that the real run hands over.
  EXPECT_EQ(log, std::string(kLog) +
                     "Dry run: the forward (\" FWD\" and Enter) would be typed into the terminal.\n");
  // No escape sequence of the program's own: the only ESC is the message's,
  // in its diff, as the file holds it.
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  ASSERT_EQ(diffs.size(), 5u) << d.out;
  EXPECT_EQ(diffs[0].after, "Signing message #11 using call AB1CD....Signed.");
  EXPECT_EQ(diffs[1].after, "Skipping message #13...(/SKIP in message)");
  EXPECT_EQ(diffs[2].after, "Signing message #15 using call AB1CD....Signed.");
  EXPECT_EQ(diffs[3].after, "Signing message #16 using call AB1CD....Signed.");
  // Last, the mark the run leaves: the bare serial, as PENMARK.BID holds it.
  EXPECT_EQ(diffs[4].after, "Signing message #16 using call AB1CD....Signed.");
  EXPECT_EQ(diffs[4].text, "--- PENMARK.BID\n+++ PENMARK.BID\n@@ -1 +1 @@\n"
                           "-10\n\\ No newline at end of file\n+16\n\\ No newline at end of file\n");
  // The files' own bytes, CR LF line ends and all, under the names as found
  // below the station's directory.
  EXPECT_EQ(diffs[1].text, "--- MAIL/00000013.MES\n+++ MAIL/00000013.MES\n"
                           "@@ -1,2 +1 @@\n-/SKIP\r\n-Draft.\n\\ No newline at end of file\n+Draft.\r\n");
  EXPECT_NE(diffs[3].text.find("\n-[\xAF\xAF QUAYNET mail\r\n"), std::string::npos) << diffs[3].text;
  EXPECT_NE(diffs[3].text.find("\n Gr\x81\xE1" "e \xC9\xCD\xBB \x1B[1m\r\n"), std::string::npos)
      << diffs[3].text;
  // Message 15: the header before line 1, the reply line, the signature.
  size_t hunks = 0;
  for (size_t at = 0; (at = diffs[2].text.find("\n@@ ", at)) != std::string::npos; ++at) ++hunks;
  EXPECT_EQ(hunks, 3u) << diffs[2].text;
  const char* names[] = {"00000011.MES", "00000013.MES", "00000015.MES", "00000016.mes"};
  for (int i = 0; i < 4; ++i) {
    const std::string name = std::string("MAIL/") + names[i];
    EXPECT_EQ(diffs[i].text.rfind("--- " + name + "\n+++ " + name + "\n@@ ", 0), 0u) << diffs[i].text;
  }

  // The real run, at the same time of day.
  ProgramResult r = RunPenmark(real, AtFixedTime(library, {"/F"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kLog);
  // The forward was wanted (message 11 goes to WW) and tried.
  EXPECT_EQ(r.err.rfind("Forward command not delivered: ", 0), 0u) << r.err;
  EXPECT_EQ(real.GetMessage(11), DosLines({"", "Date: 03/05/1998 09:05", "To ALL @ WW: Meeting",
                                           "Meeting on Friday.", ">>bring logs", "73", "73 de AB1CD",
                                           "The only quote.", "* PENMARK v 2.5"}));
  EXPECT_EQ(real.Get("PENMARK.BID"), "16");
  EXPECT_EQ(real.GetMessage(13), DosLines({"Draft."}));
  EXPECT_TRUE(NoTemporaryFiles(real));

  // `patch -p0 < output` from the station's directory turns the messages
  // as they were into the messages as the real run left them, byte for byte.
  if (!PatchWorks()) {
    ADD_FAILURE() << "patch(1) is not installed (Debian package patch)";
    return;
  }
  EXPECT_TRUE(PatchStation(dry, d.out)) << d.out;
  std::vector<std::string> dryNames;
  for (const std::string& name : Entries(dry.mailDir()))
    if (name != "PENMARK.$$$") dryNames.push_back(name);  // the leftover that only a real run removes
  EXPECT_EQ(dryNames, Entries(real.mailDir()));
  for (const std::string& name : Entries(real.mailDir())) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(dry.mailDir() + name), ReadFile(real.mailDir() + name));
  }
  EXPECT_EQ(dry.Get("PENMARK.BID"), "16");
  // The patched station is a signed one: a run signs nothing again (the
  // skipped message, its directive gone, included).
  HostWroteLongAgo(dry.root());
  ProgramResult patchedRun = RunPenmark(dry);
  EXPECT_EQ(patchedRun.exitCode, 0) << patchedRun.err;
  EXPECT_EQ(patchedRun.out, "\nNo messages signed.\n");
  EXPECT_EQ(dry.GetMessage(13), DosLines({"Draft."}));

  // After the real run a dry run finds nothing to do.
  ProgramResult after = RunPenmark(real, WithArgs({"--dry-run"}));
  EXPECT_EQ(after.exitCode, 0);
  EXPECT_EQ(after.out, "\nNo messages signed.\n");
  EXPECT_EQ(after.err, "");
}

// Without PENMARK.BID the diff makes it, as the run would.
TEST(DryRun, ADiffMakesPenmarkBidWhenThereIsNone) {
  if (!PatchWorks()) GTEST_SKIP() << "patch(1) is not installed (Debian package patch)";
  Station s;
  s.records.push_back(MakeRecord(1, "AB1CD", "7-AB1CD"));
  s.records.push_back(MakeRecord(2, "AB1CD", "8-AB1CD", 'N', "ALL", "", "ACK: fine"));
  s.WriteDirectory();
  s.PutMessage(1, DosLines({"Hello."}));
  ProgramResult d = RunPenmark(s, WithArgs({"--dry-run"}));
  EXPECT_EQ(d.exitCode, 0) << d.err;
  EXPECT_FALSE(FileThere(s.root() + "PENMARK.BID"));
  // The ACK changes no message, and still moves the mark.
  EXPECT_NE(d.out.find("--- PENMARK.BID\n+++ PENMARK.BID\n@@ -0,0 +1 @@\n+8\n"
                       "\\ No newline at end of file\n"),
            std::string::npos)
      << d.out;
  ASSERT_TRUE(PatchStation(s, d.out)) << d.out;
  EXPECT_EQ(s.Get("PENMARK.BID"), "8");
  EXPECT_EQ(s.GetMessage(1), DosLines({"Hello.", "* PENMARK v 2.5"}));
  HostWroteLongAgo(s.root());
  EXPECT_EQ(RunPenmark(s).out, "\nNo messages signed.\n");
}

TEST(DryRun, OnATerminalItTypesNoForwardAndDrawsNoScreen) {
  Station s;
  FillStation(&s);
  InstallProgram(s);
  const auto before = Listing(s.root());
  PtyProgram p;
  p.Start(s, WithArgs({"--dry-run", "/F"}));
  ASSERT_TRUE(p.WaitExit()) << p.output;
  EXPECT_EQ(p.exitCode, 0);
  // Plain text, the log and the diffs, with the terminal's own line ends.
  EXPECT_EQ(p.output.find('\x1b'), std::string::npos) << p.output;
  // The diffs as the log shows text: UTF-8, no CR of the files, control
  // characters as their glyphs.
  EXPECT_NE(p.output.find("Skipping message #13...(/SKIP in message)\r\n--- MAIL/00000013.MES\r\n"
                          "+++ MAIL/00000013.MES\r\n@@ -1,2 +1 @@\r\n-/SKIP\r\n-Draft.\r\n"),
            std::string::npos)
      << p.output;
  EXPECT_NE(p.output.find("\r\n Gr\xC3\xBC\xC3\x9F" "e \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 "
                          "\xE2\x86\x90[1m\r\n"),
            std::string::npos)
      << p.output;
  EXPECT_EQ(p.output.find("\r\r"), std::string::npos) << p.output;
  EXPECT_EQ(p.TypedAhead(), "");
  EXPECT_EQ(Listing(s.root()), before);
}

// A dry run needs no right to write the station: a message of more than
// the text kept in memory, as a user who may only read the station, is
// shown all the same, its scratch files outside the station, and nothing
// is created there.
TEST(DryRun, AsAUserWhoMayOnlyReadTheStation) {
  const bool root = geteuid() == 0;
  if (root && std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "running as root, and setpriv cannot drop it";
  if (!PatchWorks()) GTEST_SKIP() << "patch(1) is not installed (Debian package patch)";
  Station s;
  s.records.push_back(MakeRecord(1, "AB1CD", "1-AB1CD"));
  s.WriteDirectory();
  std::vector<std::string> lines = {"#QNT 1 AB1CD", ""};
  for (int i = 0; i < 40000; ++i) lines.push_back((i % 7 == 0 ? "> > " : "") + std::string(40, 'a' + i % 26));
  s.PutMessage(1, DosLines(lines));
  s.Put("AB1CD.SIG", DosLines({"73 de %M"}));
  InstallProgram(s);
  // Readable by everyone, writable by nobody but root.
  for (const std::string& dir : {s.root(), s.mailDir()}) chmod(dir.c_str(), 0555);
  TempDir scratch;
  chmod(scratch.path.c_str(), 0777);
  const auto before = Listing(s.root());
  RunOptions o = WithArgs({"--dry-run"});
  o.env = {"TMPDIR=" + scratch.path};
  if (root) o.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  ProgramResult r = RunPenmark(s, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Listing(s.root()) == before);
  for (const std::string& dir : {s.root(), s.mailDir()}) chmod(dir.c_str(), 0755);
  EXPECT_EQ(Entries(scratch.path), std::vector<std::string>{});  // unnamed: gone with the run
  // Applied, it gives what a real run writes.
  const std::string old = s.GetMessage(1);
  ASSERT_TRUE(PatchStation(s, r.out));
  const std::string patched = s.GetMessage(1);
  EXPECT_EQ(s.Get("PENMARK.BID"), "1");  // the diff's last file
  // The real run on the station as it was.
  s.PutMessage(1, old);
  ASSERT_EQ(unlink((s.root() + "PENMARK.BID").c_str()), 0);
  ProgramResult real = RunPenmark(s);
  EXPECT_EQ(real.exitCode, 0) << real.err;
  EXPECT_EQ(patched, s.GetMessage(1));
  EXPECT_GT(patched.size(), 1u << 20);
}

}  // namespace
