#include "sign/plan.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "sign/mail_files.h"
#include "signing_desk.h"
#include "station.h"

namespace {

using Outcome = MessagePlan::Outcome;
using Stage = MessagePlan::Stage;

struct Planned {
  MessagePlan plan;
  // The text the signature goes around (or a skipped message's new text),
  // when it is not the file's.
  std::string text;
};

// Plans message 42 of |callsign| whose file holds |message|; the plan acts
// on nothing: the file stays as it was and the log says nothing.
Planned PlanText(SigningDesk* d, const std::string& message, const std::string& callsign = "AB1CD") {
  const std::string path = d->signing.paths.mail + MessageFileName(42);
  Message* m = &d->signing.message;
  BeginMessage(m, 42, callsign);
  EXPECT_TRUE(OpenWrittenText(path, message, &m->original));
  UseMessageRules(&m->original);
  Planned p;
  PlanMessage(PassInputsOf(&d->signing), m, &p.plan);
  // (A skipped message is rewritten with the text without its directive.)
  if (m->latest == &m->directed || p.plan.outcome == Outcome::kSkip)
    p.text = StoredText(m->directedText);
  if (m->latest == &m->stripped) p.text = StoredText(m->strippedText);
  EXPECT_EQ(ReadFile(path), message);
  EXPECT_EQ(d->Out(), "");
  return p;
}

struct PlanCase {
  const char* what;
  std::string message;
  std::vector<std::string> templates;  // in the program's folder
  Outcome outcome;
  std::string header;   // the names the plan has
  bool hasHeader, hasSignature;
  int directiveLine;  // in the file, when there is a directive
  std::string text;       // the text without host line or directive, when there is one
};

TEST(PlanMessage, OneDecisionForEachMessage) {
  const PlanCase cases[] = {
      {"the callsign's own templates", DosLines({"Hello"}), {"AB1CD.HDR"}, Outcome::kSign,
       "AB1CD.HDR", true, false, 0, ""},
      {"found in any letter case", DosLines({"Hello"}), {"ab1cd.hdr", "Ab1Cd.Sig"},
       Outcome::kSign, "AB1CD.HDR", true, true, 0, ""},
      {"no templates at all still signs", DosLines({"Hello"}), {}, Outcome::kSign, "AB1CD.HDR", false,
       false, 0, ""},
      {"a skip directive", DosLines({"/SKIP", "Hello"}), {"AB1CD.HDR"}, Outcome::kSkip,
       "AB1CD.HDR", false, false, 1, DosLines({"Hello"})},
      {"a file directive with one of its templates", DosLines({"/FILE contest", "Hello"}),
       {"CONTEST.SIG"}, Outcome::kSign, "contest.hdr", false, true, 1, DosLines({"Hello"})},
      {"a file directive without its templates", DosLines({"/FILE nosuch", "Hello"}),
       {"AB1CD.HDR"}, Outcome::kFilesMissing, "nosuch.hdr", false, false, 1, ""},
      {"after the host line, counted in the file",
       DosLines({"#QNT 1 X", "", "/FILE nosuch", "Hello"}), {}, Outcome::kFilesMissing,
       "nosuch.hdr", false, false, 3, ""},
      {"the host line removed", DosLines({"#QNT 1 X", "", "Hello"}), {}, Outcome::kSign,
       "AB1CD.HDR", false, false, 0, DosLines({"", "Hello"})},
      {"no blank: the whole word is no file name", DosLines({"/FILEcontest", "Hello"}),
       {"contest.hdr"}, Outcome::kFilesMissing, "/FILEcontest.hdr", false, false, 1, ""},
      {"a name too long for the system", DosLines({"/FILE " + std::string(300, 'n'), "Hello"}),
       {}, Outcome::kFilesMissing, std::string(300, 'n') + ".hdr", false, false, 1, ""},
  };
  for (const PlanCase& c : cases) {
    SigningDesk d;
    for (const std::string& t : c.templates) WriteFile(d.dir.path + t, "x\r\n");
    const Planned p = PlanText(&d, c.message);
    EXPECT_EQ(p.plan.outcome, c.outcome) << c.what;
    EXPECT_EQ(p.plan.names.header, c.header) << c.what;
    EXPECT_EQ(p.plan.names.signature, c.header.substr(0, c.header.size() - 4) +
                                          (c.header.ends_with(".HDR") ? ".SIG" : ".sig"))
        << c.what;
    EXPECT_EQ(p.plan.header != nullptr, c.hasHeader) << c.what;
    EXPECT_EQ(p.plan.signature != nullptr, c.hasSignature) << c.what;
    if (c.directiveLine) {
      EXPECT_EQ(DirectiveLineInFile(p.plan), c.directiveLine) << c.what;
    }
    if (!c.text.empty()) {
      EXPECT_EQ(p.text, c.text) << c.what;
    }
  }
}

TEST(PlanMessage, DirectivesDecideBeforeTheStationRules) {
  struct Case {
    const char* what;
    std::string message;
    const char* toCall;
    uint8_t flags;
    Outcome outcome;
    StationRule rule;
  } cases[] = {
      {"NOSIGN recipient", DosLines({"Hello"}), "ALL", 0, Outcome::kPassed, StationRule::kNoSign},
      {"7PLUS message", DosLines({"Hello"}), "XY9Z", 0x80, Outcome::kPassed,
       StationRule::kSevenPlus},
      {"a file directive signs both", DosLines({"/FILE contest", "Hello"}), "ALL", 0x80,
       Outcome::kSign, StationRule::kSign},
      {"a skip directive skips it", DosLines({"/SKIP", "Hello"}), "XY9Z", 0, Outcome::kSkip,
       StationRule::kSign},
  };
  for (const Case& c : cases) {
    SigningDesk d;
    WriteFile(d.dir.path + "contest.hdr", "x\r\n");
    d.signing.options.noSign[0] = {"ALL", ""};
    d.signing.options.noSignCount = 1;
    d.signing.record = MakeRecord(42, "AB1CD", "1-AB1CD", 'N', c.toCall, "", "s", c.flags);
    const Planned p = PlanText(&d, c.message);
    EXPECT_EQ(p.plan.outcome, c.outcome) << c.what;
    EXPECT_EQ(p.plan.rule, c.rule) << c.what;
  }
}

// Names from a message or a record stay in the program's folder: each of
// these files is there, but none may be named.
TEST(PlanMessage, NamesThatNameNoFile) {
  SigningDesk d;
  MakeDir(d.dir.path + "sub");
  WriteFile(d.dir.path + "sub/in.hdr", "x");
  WriteFile(d.dir.path + ".hdr", "x");
  WriteFile(d.dir.path + "a.hdr", "x");
  MakeDir(d.dir.path + "A");
  WriteFile(d.dir.path + "A/B.HDR", "header\r\n");
  WriteFile(d.dir.path + ".X.HDR", "hidden\r\n");
  const std::string lines[] = {"/FILE sub/in", "/FILE", "/FILE ", "/FILE .hdr",
                               "/FILE ../etc/passwd", "/FILE /etc/passwd",
                               std::string("/FILE a\0b", 9)};
  for (const std::string& line : lines)
    EXPECT_EQ(PlanText(&d, DosLines({line, "Text"})).plan.outcome, Outcome::kFilesMissing) << line;
  for (const char* call : {"A/B", ".X"}) {
    const Planned p = PlanText(&d, DosLines({"Body"}), call);
    EXPECT_EQ(p.plan.outcome, Outcome::kSign) << call;
    EXPECT_EQ(p.plan.header, nullptr) << call;
    EXPECT_EQ(p.plan.signature, nullptr) << call;
  }
}

TEST(PlanMessage, FailuresSayWhereTheyCameFrom) {
  // A template that is there but cannot be read (a FIFO never makes the
  // signing wait) is the station's fault: the run ends before the message
  // goes out without its block.
  for (const auto& [name, stage] : {std::pair{"AB1CD.HDR", Stage::kHeader},
                                    std::pair{"AB1CD.SIG", Stage::kSignature}}) {
    SigningDesk d;
    ASSERT_EQ(mkfifo((d.dir.path + name).c_str(), 0644), 0);
    const Planned p = PlanText(&d, DosLines({"Body"}));
    EXPECT_EQ(p.plan.outcome, Outcome::kFailed) << name;
    EXPECT_EQ(p.plan.failedAt, stage) << name;
    EXPECT_EQ(p.plan.failure.text, std::string(name) + ": not a regular file");
    EXPECT_FALSE(p.plan.failure.lasting) << name;
  }
  // Text that a rewrite without the host line would lose is the message's own.
  SigningDesk d;
  const Planned p = PlanText(&d, "#QNT 1\r\n\r\nText\x1A" "after");
  EXPECT_EQ(p.plan.outcome, Outcome::kFailed);
  EXPECT_EQ(p.plan.failedAt, Stage::kHostLine);
  EXPECT_EQ(p.plan.failure.text, "text follows a Ctrl-Z");
  EXPECT_TRUE(p.plan.failure.lasting);
}

}  // namespace
