// --dry-run: the log of a real run, with a unified diff of each message that
// would change after its line, and not a byte of the station changed, no
// lock file made, no forward typed. The diffs are true: applied to the
// messages they give what the real run then writes.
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
    "\n2 message(s) signed.\n\n";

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

std::string WithoutCr(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool PatchWorks() { return std::system("patch --version >/dev/null 2>&1") == 0; }

// |message| (CR LF lines, ASCII) changed by |diff| with patch(1), which
// knows LF line ends: the CRs are taken out first and put back after.
std::string Patched(const std::string& message, const std::string& diff, bool* ok) {
  TempDir work;
  WriteFile(work.path + "old", WithoutCr(message));
  WriteFile(work.path + "diff", diff);
  const std::string command = "patch --silent --force --fuzz=0 --no-backup-if-mismatch -o " +
                              work.path + "new " + work.path + "old " + work.path + "diff";
  *ok = std::system(command.c_str()) == 0;
  return WithCrLf(ReadFile(work.path + "new"));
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
  EXPECT_EQ(d.out.find('\x1b'), std::string::npos);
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
  EXPECT_EQ(log, std::string(kLog) + "Dry run: the forward (\" FWD\" and Enter) would be typed into the terminal.\n");
  ASSERT_EQ(diffs.size(), 3u) << d.out;
  EXPECT_EQ(diffs[0].after, "Signing message #11 using call AB1CD....Signed.");
  EXPECT_EQ(diffs[1].after, "Skipping message #13...(/SKIP in message)");
  EXPECT_EQ(diffs[2].after, "Signing message #15 using call AB1CD....Signed.");
  const std::string name13 = dry.mailDir() + "00000013.MES";
  EXPECT_EQ(diffs[1].text, "--- " + name13 + "\n+++ " + name13 +
                               "\n@@ -1,2 +1 @@\n-/SKIP\n-Draft.\n\\ No newline at end of file\n+Draft.\n");
  // Message 15: the header before line 1, the reply line, the signature.
  size_t hunks = 0;
  for (size_t at = 0; (at = diffs[2].text.find("\n@@ ", at)) != std::string::npos; ++at) ++hunks;
  EXPECT_EQ(hunks, 3u) << diffs[2].text;
  for (int i = 0; i < 3; ++i) {
    const std::string name = dry.mailDir() + (i == 0 ? "00000011.MES" : i == 1 ? "00000013.MES" : "00000015.MES");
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
  EXPECT_EQ(real.Get("PENMARK.BID"), "15");
  EXPECT_EQ(real.GetMessage(13), DosLines({"Draft."}));
  EXPECT_TRUE(NoTemporaryFiles(real));

  // Each diff turns the message as it was into the message as it is now;
  // the others are as they were.
  if (!PatchWorks()) {
    ADD_FAILURE() << "patch(1) is not installed (Debian package patch)";
    return;
  }
  const int changed[] = {11, 13, 15};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(changed[i]);
    bool ok = false;
    EXPECT_EQ(Patched(dry.GetMessage(changed[i]), diffs[i].text, &ok), real.GetMessage(changed[i]));
    EXPECT_TRUE(ok) << diffs[i].text;
  }
  for (int n : {10, 12, 14}) EXPECT_EQ(real.GetMessage(n), dry.GetMessage(n)) << n;

  // After the real run a dry run finds nothing to do.
  ProgramResult after = RunPenmark(real, WithArgs({"--dry-run"}));
  EXPECT_EQ(after.exitCode, 0);
  EXPECT_EQ(after.out, "\nNo messages signed.\n");
  EXPECT_EQ(after.err, "");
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
  EXPECT_NE(p.output.find("Skipping message #13...(/SKIP in message)\r\n--- " + s.mailDir() +
                          "00000013.MES\r\n"),
            std::string::npos)
      << p.output;
  EXPECT_EQ(p.TypedAhead(), "");
  EXPECT_EQ(Listing(s.root()), before);
}

}  // namespace
