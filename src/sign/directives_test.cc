/*
 * Checks how the leading lines of a message are turned into a directive, and how the station's
 * rules choose template files or skip a message. The scan tests pass a message through
 * ReadDirective and compare the kind found, the rewritten text and whether an original line was
 * seen. The name tests cover which template names may be looked up and what counts as an existing
 * entry. The rule tests fill in options and a record, call ChooseTemplateFiles and compare its
 * decision, the names it leaves and the log text made from them.
 */
#include "sign/directives.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "sign/message_log.h"
#include "signing_desk.h"
#include "station.h"

namespace {

using Desk = SigningDesk;
using Kind = Directive::Kind;

// What one scan gave; text and base stay empty when no directive was found.
struct Scan {
  Kind result;
  std::string text;  // the rewritten message on skip and file
  std::string base;  // the template base of a file directive
  bool originalSeen = false;
};

Scan ScanText(Desk* d, const std::string& message) {
  TextReader in;
  EXPECT_TRUE(OpenWrittenText(d->dir.path + "m", message, &in));
  Failure failure;
  TextStore out;
  // ReadDirective writes marker lines into the store while it is still looking for a directive, so
  // the store has to be begun first.
  BeginTextStore(&out, d->signing.mailFolder);
  Scan s;
  Directive directive;
  EXPECT_TRUE(ReadDirective(&in, &out, &directive, &s.originalSeen, &failure)) << failure.text;
  s.result = directive.kind;
  s.base = directive.base;
  // Without a directive ReadDirective clears the store, so there is no rewritten text to read.
  if (s.result == Kind::kSkip || s.result == Kind::kFile) s.text = StoredText(out);
  EXPECT_EQ(ReadFile(d->dir.path + "m"), message);  // the file itself is never written
  return s;
}

struct ScanCase {
  const char* what;
  std::string before;
  Kind result;
  std::string after;  // on skip and file
  bool originalSeen;
};

TEST(ScanLeadingLines, MessagesBeforeAndAfter) {
  const Kind kNone = Kind::kNone, kSkip = Kind::kSkip, kFile = Kind::kFile;
  // An example of the rewriting: in the case with empty lines between markers, the scan passes two
  // empty lines, keeps "#QNT 1" and "Original x" with one empty line after each, drops "/SKIP" and
  // copies "B", "", "C" unchanged. Empty lines are dropped only before the directive, so one
  // directly after it stays. A directive on the last line is none, because the text has ended once
  // it is read.
  const ScanCase cases[] = {
      {"skip", DosLines({"/SKIP", "Body"}), kSkip, DosLines({"Body"}), false},
      {"skip in any case, with text", DosLines({"/Skip this one", "", "a"}), kSkip,
       DosLines({"", "a"}), false},
      {"skip as the only line", DosLines({"/SKIP"}), kNone, "", false},
      {"skip as the last line, no line end", "\r\n/SKIP", kNone, "", false},
      {"only the first body line counts", DosLines({"Hello", "/SKIP", "x"}), kNone, "", false},
      {"after a host line", DosLines({"#QNT 7 X", "", "/SKIP", "Body"}), kSkip,
       DosLines({"#QNT 7 X", "", "Body"}), false},
      {"#QNTX is a body line", DosLines({"#QNTX", "/SKIP", "Body"}), kNone, "", false},
      {"file directive after an original line",
       DosLines({"", "Original from AB1CD", "", "/FILE contest", "Text"}), kFile,
       DosLines({"Original from AB1CD", "", "Text"}), true},
      {"empty lines before and between markers go",
       DosLines({"", "", "#QNT 1", "", "", "", "Original x", "", "", "/SKIP", "B", "", "C"}), kSkip,
       DosLines({"#QNT 1", "", "Original x", "", "B", "", "C"}), true},
      {"a line right after a marker is looked at",
       DosLines({"Original a", "/SKIP", "Body"}), kSkip, DosLines({"Original a", "", "Body"}),
       true},
      {"and kept when it is a marker itself",
       DosLines({"Original a", "#QNT b", "", "/SKIP", "Body"}), kSkip,
       DosLines({"Original a", "", "#QNT b", "", "Body"}), true},
      {"and is the first body line otherwise", DosLines({"Original a", "Text", "/SKIP", "x"}),
       kNone, "", true},
      {"markers only", DosLines({"Original a", "", "#QNT b", ""}), kNone, "", true},
      {"empty message", "", kNone, "", false},
      {"Ctrl-Z after the directive: nothing follows", "/SKIP\r\n\x1A" "Body\r\n", kNone, "",
       false},
      {"bare line feed inside the directive line", "/SKIP\nx\r\nBody\r\n", kSkip,
       DosLines({"Body"}), false},
      {"NUL and 0xFF after the directive stay",
       "/SKIP\r\n" + std::string("a\0\xFF", 3) + "\r\n", kSkip,
       std::string("a\0\xFF", 3) + "\r\n", false},
  };
  for (const ScanCase& c : cases) {
    Desk d;
    Scan s = ScanText(&d, c.before);
    EXPECT_EQ(s.result, c.result) << c.what;
    EXPECT_EQ(s.text, c.after) << c.what;
    // An original line is reported even when no directive follows, as the signed message needs its
    // rule either way.
    EXPECT_EQ(s.originalSeen, c.originalSeen) << c.what;
    if (c.result != kFile) {
      EXPECT_EQ(s.base, "") << c.what;
    }
  }
}

TEST(ScanLeadingLines, FileDirectiveNames) {
  // The name is cut in steps: "/FILE   contest.txt extra" loses everything through its first
  // blank, then the other leading blanks, then all from the first ".", which leaves "contest".
  // Only the first five characters decide that it is a directive, so "/Files follow" is one too.
  // Without a blank the whole line stays as the base, and its "/" keeps it from naming a template
  // file.
  const struct {
    const char* line;
    const char* base;
  } cases[] = {
      {"/file contest", "contest"},
      {"/FILE   contest.txt extra", "contest"},
      {"/FILE my file", "my"},
      {"/FILEcontest", "/FILEcontest"},  // no blank: nothing is removed
      {"/Files follow", "follow"},
      {"/FILE  *", "*"},  // "*" is an ordinary character
      {"/FILE", "/FILE"},
  };
  for (const auto& c : cases) {
    Desk d;
    // The second line is needed: a directive with nothing after it would not count.
    Scan s = ScanText(&d, DosLines({c.line, "Text"}));
    EXPECT_EQ(s.result, Kind::kFile) << c.line;
    EXPECT_EQ(s.base, c.base) << c.line;
    EXPECT_EQ(s.text, DosLines({"Text"})) << c.line;
  }
}

TEST(TemplateNames, OnlyOrdinaryEntriesOfTheProgramFolder) {
  EXPECT_FALSE(TemplateNameAllowed(""));
  EXPECT_FALSE(TemplateNameAllowed(".."));
  EXPECT_FALSE(TemplateNameAllowed("..HDR"));
  EXPECT_FALSE(TemplateNameAllowed("A/B.HDR"));
  // The length is given because a plain literal would end at the NUL and leave just "a", which is
  // allowed.
  EXPECT_FALSE(TemplateNameAllowed(std::string("a\0b.hdr", 7)));
  EXPECT_TRUE(TemplateNameAllowed("AB1CD.HDR"));
  // Only a "." at the start is refused; further ones are part of an ordinary name.
  EXPECT_TRUE(TemplateNameAllowed("A.B.HDR"));
}

TEST(FileExists, AnyKindOfEntryInAnyLetterCase) {
  TempDir d;
  WriteFile(d.path + "file.hdr", "");
  MakeDir(d.path + "dir.sig");
  // The link's target does not exist, yet the link must be found: the entry itself counts, not
  // what it leads to.
  ASSERT_EQ(symlink("nowhere", (d.path + "link.hdr").c_str()), 0);
  auto exists = [](const std::string& path) {
    bool there = false;
    int error = 0;
    // True means that the question could be answered, so it is expected for the missing file as
    // well; the answer is in the flag.
    EXPECT_TRUE(FileExists(path, &there, &error)) << path;
    return there;
  };
  // The entry was written as "file.hdr", so this finds it only if letter case is ignored.
  EXPECT_TRUE(exists(d.path + "FILE.HDR"));
  EXPECT_TRUE(exists(d.path + "dir.sig"));
  EXPECT_TRUE(exists(d.path + "link.hdr"));
  EXPECT_FALSE(exists(d.path + "none.hdr"));
}

// One set of rules with the names and log text expected; goOn is false where the message is to be
// skipped.
struct ChooseCase {
  const char* what;
  std::vector<NoSignEntry> rows;
  std::string toCall;
  uint8_t flags;
  bool skip7Plus;
  std::string plusSignBase;
  bool goOn;
  std::string header, signature, log;
};

TEST(ChooseTemplateFiles, NosignAnd7PlusRules) {
  // Rows are taken in order and the last matching one with files wins: "ONE" is set, the row for
  // "XY" is passed over, "TWO" replaces it. A matching row without files ends the search with a
  // skip, even after a row with files. The 7PLUS rules come after the table, so their skip or
  // their files override it. Flags 0x80 mark a 7PLUS message, 0x7E do not.
  const ChooseCase cases[] = {
      {"no rows", {}, "AB1CD", 0, true, "", true, "X.HDR", "X.SIG", ""},
      {"row without files skips", {{"AB1CD", ""}}, "AB1CD", 0, true, "", false, "X.HDR", "X.SIG",
       "Skipping message #9 (AB1CD in NOSIGN list)."},
      {"case counts", {{"AB1CD", ""}}, "ab1cd", 0, true, "", true, "X.HDR", "X.SIG", ""},
      {"files of the last matching row", {{"AB1CD", "ONE"}, {"XY", ""}, {"AB1CD", "TWO"}},
       "AB1CD", 0, true, "", true, "TWO.hdr", "TWO.sig", ""},
      {"a later row without files still skips", {{"AB1CD", "ONE"}, {"AB1CD", ""}}, "AB1CD", 0,
       true, "", false, "ONE.hdr", "ONE.sig", "Skipping message #9 (AB1CD in NOSIGN list)."},
      {"7PLUS skipped even with NOSIGN files", {{"AB1CD", "ONE"}}, "AB1CD", 0x80, true, "",
       false, "ONE.hdr", "ONE.sig", "Skipping message #9 (Message contains 7+)."},
      {"7PLUS files win", {{"AB1CD", "ONE"}}, "AB1CD", 0x80, false, "SEVEN", true, "SEVEN.HDR",
       "SEVEN.SIG", ""},
      {"7PLUS without its base", {}, "AB1CD", 0x80, false, "", true, "X.HDR", "X.SIG", ""},
      {"not 7PLUS: the base is not used", {}, "AB1CD", 0x7E, false, "SEVEN", true, "X.HDR",
       "X.SIG", ""},
      {"empty recipient meets no row", {{"AB1CD", ""}}, "", 0, true, "", true, "X.HDR", "X.SIG",
       ""},
  };
  for (const ChooseCase& c : cases) {
    Desk d;
    // Rows not filled here keep an empty callsign, which is passed over even when the recipient is
    // empty too.
    for (size_t i = 0; i < c.rows.size(); ++i) d.signing.options.noSign[i] = c.rows[i];
    d.signing.options.noSignCount = static_cast<unsigned>(c.rows.size());
    d.signing.options.skip7Plus = c.skip7Plus;
    d.signing.options.plusSignBase = c.plusSignBase;
    d.signing.record = MakeRecord(9, "AB1CD", "1-AB1CD", 'N', c.toCall, "", "s", c.flags);
    // These names stand for the ones chosen earlier: X.HDR and X.SIG must come back unchanged
    // unless a rule names files.
    TemplateNames names = TemplateNamesOf(TemplateKind::kCallsign, "X");
    const StationRule rule = ChooseTemplateFiles(d.signing.options, d.signing.record, &names);
    EXPECT_EQ(rule == StationRule::kSign, c.goOn) << c.what;
    // The names are compared for skipped messages too, since a row may have set them before a
    // later rule decided to skip.
    EXPECT_EQ(names.header, c.header) << c.what;
    EXPECT_EQ(names.signature, c.signature) << c.what;
    // A skip text exists only for the two skipping rules, so a message to be signed is compared
    // with an empty string.
    EXPECT_EQ(rule == StationRule::kSign ? "" : RuleSkipText(rule, 9, c.toCall), c.log) << c.what;
  }
}

}  // namespace
