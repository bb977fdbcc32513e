/*
 * Composes signed messages on a desk of their own and compares the bytes that end up in the
 * message file, or the reason given when composing fails. The fixture keeps to one order: the
 * message file is written, planned, composed from that plan into a temporary file, then finished
 * and renamed into place. Options, record and templates are set before planning, which takes its
 * inputs from the desk; a test may still change the plan or the text to read before composing. The
 * steps counted on the way become dots in the log line and so tell how far a composing came.
 */
#include "sign/compose.h"

#include <gtest/gtest.h>

#include "sign/pipeline.h"
#include "core/failure.h"
#include "platform/file.h"
#include "sign/mail_files.h"
#include "sign/message_log.h"
#include "signing_desk.h"
#include "station.h"

namespace {

// Spelled out here apart from kEndOfOriginalRule, so that a change to the constant shows: 18
// bytes, 27 bytes of words and blanks, and 18 bytes again make 63.
const std::string kRule = std::string(18, '\xC4') + "  END OF ORIGINAL MESSAGE  " +
                          std::string(18, '\xC4');

// Message 42 of AB1CD, planned and composed as the pipeline does.
struct Desk : SigningDesk {
  Message in;
  MessagePlan plan;
  std::string messagePath;  // the message file
  // Filled in even when the composing fails. The log line ends in one dot more than this count: 1
  // step gives two dots, 3 steps give four.
  int steps = 0;            // the steps of the composing that were done
  Failure failure;
  Desk() {
    signing.record = MakeRecord(42, "AB1CD", "77-AB1CD");
    BeginMessage(&in, 42, "AB1CD");
    in.entry = MessageFileName(42);
    messagePath = signing.paths.mail + MessageFileName(42);
  }
  // Plans the message file; |text|, when given, stands for the text the
  // earlier passes left.
  void Plan(TextReader* text = nullptr, MessagePlan::Outcome outcome = MessagePlan::Outcome::kSign) {
    // A message file that cannot be opened is planned as an empty text.
    if (!OpenTextReader(messagePath, &in.original)) MemoryTextReader("", &in.original);
    UseMessageRules(&in.original);
    PlanMessage(PassInputsOf(&signing), &in, &plan);
    // A failed ASSERT returns from this function only; the test that called it goes on.
    ASSERT_EQ(plan.outcome, outcome) << plan.failure.text;
    // Replaced only after planning: the plan is made from the message file, while the composing,
    // which rewinds and reads the latest text, gets this one.
    if (text) in.latest = text;
  }
  // Composes the message as planned into |out|.
  ComposeResult Compose(FileReplace* out, std::string* err) {
    const ComposeResult r = WriteSignedMessage(PassInputsOf(&signing), in, plan, out, &steps, &failure);
    *err = failure.text;
    return r;
  }
  // The call's log line as far as the composing went.
  std::string Says() const { return SigningText(42, in.callsign, plan.names.header, steps); }
  void Templates(const std::string& header, const std::string& signature) {
    // An empty string writes no file, so the template is missing rather than empty.
    if (!header.empty()) WriteFile(dir.path + "AB1CD.HDR", header);
    if (!signature.empty()) WriteFile(dir.path + "AB1CD.SIG", signature);
  }
  // Plans and composes |message| and puts the signed text in place.
  std::string Sign(const std::string& message, TextReader* text = nullptr) {
    WriteFile(messagePath, message);
    Plan(text);
    return SignPlanned();
  }
  // Composes the message as planned and puts the signed text in place.
  std::string SignPlanned() {
    const std::string message = ReadFile(messagePath);
    FileReplace out;
    std::string err;
    EXPECT_EQ(Compose(&out, &err), ComposeResult::kReady) << err;
    EXPECT_EQ(ReadFile(messagePath), message);  // nothing in place before the caller says so
    // A composing that is ready has neither finished nor renamed its temporary file. Both calls
    // are needed before the message's name leads to the signed text.
    EXPECT_TRUE(FinishFileReplace(&out));
    EXPECT_TRUE(CommitFileReplace(&out));
    return ReadFile(messagePath);
  }
};

TEST(WriteSignedMessage, HeaderBodySignatureAndCopyLine) {
  Desk d;
  ScopedChdir here(d.dir.path);
  d.Templates("Hi %R\r\n", "73 de %M\r\n");
  // The empty first line of the result is the one written before a header block. The message's own
  // leading empty line is dropped, because the body starts at "Hello".
  EXPECT_EQ(d.Sign(DosLines({"", "Hello", "Bye"})),
            DosLines({"", "Hi ALL", "Hello", "Bye", "73 de AB1CD", "* PENMARK v 2.5"}));
  EXPECT_EQ(d.Says(), "Signing message #42 using call AB1CD....");
}

TEST(WriteSignedMessage, AckOnlyForTypePWithAckP) {
  for (char type : {'P', 'p', 'B'}) {
    for (bool ackP : {true, false}) {
      Desk d;
      d.signing.options.ackP = ackP;
      d.signing.options.copyLine = false;
      d.signing.record.msgType = type;
      // The type is compared as an exact byte, so 'p' gets no "/Ack"; of the six combinations only
      // 'P' with the option on does.
      const bool ack = type == 'P' && ackP;
      EXPECT_EQ(d.Sign(DosLines({"Hi"})), ack ? DosLines({"Hi", "/Ack"}) : DosLines({"Hi"}))
          << type << ackP;
    }
  }
}

TEST(WriteSignedMessage, EndOfOriginalRuleBeforeTheSignature) {
  Desk d;
  d.Templates("", "sig\r\n");
  ASSERT_EQ(kRule.size(), 63u);
  // The original line stays in the body and also brings in the rule, which has an empty line on
  // either side and stands before the signature and the copy line.
  EXPECT_EQ(d.Sign(DosLines({"Original from X", "", "Text"})),
            DosLines({"Original from X", "", "Text", "", kRule, "", "sig", "* PENMARK v 2.5"}));
  // No header: the text starts at the first non-empty line; the signature
  // file gives the third dot.
  EXPECT_EQ(d.Says(), "Signing message #42 using call AB1CD....");
}

TEST(WriteSignedMessage, WithoutTemplatesTheMessageIsStillRewritten) {
  Desk d;
  WriteFile(d.messagePath, DosLines({"", "", "Body", "", "more", ""}));
  d.Plan();
  // Set by hand, as this message has no original line. Its own last empty line is kept, so two
  // empty lines stand before the rule.
  d.plan.originalSeen = true;
  EXPECT_EQ(d.SignPlanned(),
            DosLines({"Body", "", "more", "", "", kRule, "", "* PENMARK v 2.5"}));
  // Two steps, three dots: the header step counts even without a header template, but the
  // signature step needs a signature template.
  EXPECT_EQ(d.Says(), "Signing message #42 using call AB1CD...");
}

TEST(WriteSignedMessage, ReplyLines) {
  const std::string message = DosLines({"", "> hello", "x", "> > world", ">", ""});
  // With the 7PLUS flag only the first non-empty line is reformatted: "> hello" changes, while ">
  // > world" further down stays as it is. Without the flag each line that starts with ">" is, so a
  // lone ">" becomes " > " under niceRe.
  struct Case {
    bool plus, niceRe;
    std::string signedText;
  } cases[] = {
      {false, false, DosLines({">hello", "x", ">>world", ">", ""})},
      {false, true, DosLines({" > hello", "x", " >> world", " > ", ""})},
      {true, false, DosLines({">hello", "x", "> > world", ">", ""})},
      {true, true, DosLines({" > hello", "x", "> > world", ">", ""})},
  };
  for (const Case& c : cases) {
    Desk d;
    d.signing.options.copyLine = false;
    d.signing.options.niceRe = c.niceRe;
    d.signing.record.flags = c.plus ? 0x80 : 0;
    // With this on, the station's rules would skip the flagged messages instead of signing them.
    d.signing.options.skip7Plus = false;
    EXPECT_EQ(d.Sign(message), c.signedText) << c.plus << c.niceRe;
  }
}

TEST(WriteSignedMessage, OddMessagesAndTemplates) {
  // The body always gets at least one line: the first read yields an empty line for a message
  // without text, and that line is written.
  struct Case {
    const char* what;
    std::string message;
    std::string body;
  } cases[] = {
      {"zero bytes", "", DosLines({""})},
      {"only empty lines", "\r\n\r\n", DosLines({""})},
      {"no line end", "last", DosLines({"last"})},
      {"bare line feeds", "a\nb\nc", DosLines({"a\nb\nc"})},
      {"Ctrl-Z padding ends the text", "one\r\ntw\x1A\x1A\x1A", DosLines({"one", "tw"})},
      {"NUL and 0xFF", std::string("\0\xFF\r\n\xFF", 5), DosLines({std::string("\0\xFF", 2), "\xFF"})},
      // A rewrite keeps every byte of a long line.
      {"long line", std::string(1000, 'L') + "\r\nz", DosLines({std::string(1000, 'L'), "z"})},
      {"long reply line", "> " + std::string(400, 'q'), DosLines({">" + std::string(400, 'q')})},
  };
  for (const Case& c : cases) {
    Desk d;
    ScopedChdir here(d.dir.path);
    d.signing.options.copyLine = false;
    // Templates of any content are copied through the expander as they are;
    // an LF alone ends a template line (a lone "%" expands to nothing).
    d.Templates(std::string("\0\xFF\n%", 4) + "\r\n" + std::string(400, '%') + "\x1A" "after",
                "%");
    // The first empty line is the composer's, the second is the lone "%" of the header template.
    // The 400 percent signs come out as 254, and nothing after the Ctrl-Z appears. The signature
    // "%" gives the empty line at the end of the expected text.
    std::string expectHeader = DosLines({"", std::string("\0\xFF", 2), "", std::string(254, '%')});
    EXPECT_EQ(d.Sign(c.message), expectHeader + c.body + DosLines({""})) << c.what;
  }
}

TEST(WriteSignedMessage, RefusesTextThatARewriteWouldLose) {
  struct Case {
    const char* what;
    std::string message;
    const char* reason;
    bool planFails;
  } cases[] = {
      {"text after a Ctrl-Z", "one\r\ntw\x1Ao\r\nthree", "text follows a Ctrl-Z", false},
      {"a line beyond the longest kept", std::string(70000, 'L') + "\r\nz",
       "a line is longer than 65535 bytes", true},
  };
  for (const Case& c : cases) {
    Desk d;
    WriteFile(d.messagePath, c.message);
    // The 70000-byte line is the message's first, so planning already meets it. The Ctrl-Z stands
    // in the second line, where only the composing, which reads to the end, finds the text after
    // it.
    d.Plan(nullptr, c.planFails ? MessagePlan::Outcome::kFailed : MessagePlan::Outcome::kSign);
    FileReplace out;
    std::string err;
    if (c.planFails) {
      // Met already where its first lines are read.
      d.failure = d.plan.failure;
      err = d.plan.failure.text;
    } else {
      EXPECT_EQ(d.Compose(&out, &err), ComposeResult::kFailed) << c.what;
    }
    // Both reasons lie in the message's own bytes and count as lasting, unlike a failed lookup of
    // a template file, which clears this mark.
    EXPECT_TRUE(d.failure.lasting) << c.what;
    EXPECT_EQ(err, c.reason);
    // A failed composing leaves its replacement begun, and giving it up falls to the caller. Where
    // planning failed, it was never begun.
    AbandonFileReplace(&out);
    EXPECT_EQ(ReadFile(d.messagePath), c.message) << c.what;
  }
}

TEST(WriteSignedMessage, ReadsTheTextThatTheEarlierPassesLeft) {
  Desk d;
  d.signing.options.copyLine = false;
  TextStore text;
  int error = 0;
  BeginTextStore(&text, d.signing.mailFolder);
  WriteTextLine(&text.out, "from the scratch");
  ASSERT_TRUE(FinishTextStore(&text, &error));
  TextReader earlier;
  ReadTextStore(text, &earlier);
  // The two texts differ, so the result shows which one was read: the plan saw the file, the body
  // came from the store.
  EXPECT_EQ(d.Sign("from the file", &earlier), DosLines({"from the scratch"}));
}

TEST(WriteSignedMessage, TemporaryFileThatCannotBeCreated) {
  Desk d;
  WriteFile(d.messagePath, "Body");
  // A directory at the temporary file's name makes its creation fail with EEXIST.
  MakeDir(d.signing.paths.mail + "PENMARK.$$$");
  d.Plan();
  FileReplace out;
  std::string err;
  EXPECT_EQ(d.Compose(&out, &err), ComposeResult::kFailed);
  EXPECT_EQ(err, ErrorText(EEXIST));
  // Only the rewind was counted: the temporary file is opened before the header step, so one step
  // gives two dots.
  EXPECT_EQ(d.Says(), "Signing message #42 using call AB1CD..");
  EXPECT_EQ(ReadFile(d.messagePath), "Body");
}

}  // namespace
