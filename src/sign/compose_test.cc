#include "sign/compose.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "sign/pipeline.h"
#include "core/failure.h"
#include "platform/file.h"
#include "sign/mail_files.h"
#include "sign/message_log.h"
#include "signing_desk.h"
#include "station.h"

namespace {

const std::string kRule = std::string(18, '\xC4') + "  END OF ORIGINAL MESSAGE  " +
                          std::string(18, '\xC4');

// Message 42 of AB1CD, to be signed with the call's own template files.
struct Desk : SigningDesk {
  Message in;
  std::string messagePath;  // the message file
  int steps = 0;            // the steps of the composing that were done
  Failure failure;
  Desk() {
    signing.record = MakeRecord(42, "AB1CD", "77-AB1CD");
    BeginMessage(&in, 42, "AB1CD");
    in.entry = MessageFileName(42);
    messagePath = signing.paths.mail + MessageFileName(42);
  }
  // Composes the message file (or |text| when given) into |out|.
  ComposeResult Compose(FileReplace* out, std::string* err, TextReader* text = nullptr) {
    TextReader file;
    if (!OpenTextReader(messagePath, &file)) MemoryTextReader("", &file);
    UseMessageRules(&file);
    in.latest = text ? text : &file;
    const ComposeResult r = WriteSignedMessage(&signing, in, out, &steps, &failure);
    *err = failure.text;
    return r;
  }
  // The call's log line as far as the composing went.
  std::string Says() const { return SigningText(42, in.callsign, in.headerName, steps); }
  void Templates(const std::string& header, const std::string& signature) {
    if (!header.empty()) WriteFile(dir.path + "AB1CD.HDR", header);
    if (!signature.empty()) WriteFile(dir.path + "AB1CD.SIG", signature);
  }
  // Composes |message| and puts the signed text in place.
  std::string Sign(const std::string& message, TextReader* text = nullptr) {
    WriteFile(messagePath, message);
    FileReplace out;
    std::string err;
    EXPECT_EQ(Compose(&out, &err, text), ComposeResult::kReady) << err;
    EXPECT_EQ(ReadFile(messagePath), message);  // nothing in place before the caller says so
    EXPECT_TRUE(FinishFileReplace(&out));
    EXPECT_TRUE(CommitFileReplace(&out));
    return ReadFile(messagePath);
  }
};

TEST(WriteSignedMessage, HeaderBodySignatureAndCopyLine) {
  Desk d;
  ScopedChdir here(d.dir.path);
  d.Templates("Hi %R\r\n", "73 de %M\r\n");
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
      const bool ack = type == 'P' && ackP;
      EXPECT_EQ(d.Sign(DosLines({"Hi"})), ack ? DosLines({"Hi", "/Ack"}) : DosLines({"Hi"}))
          << type << ackP;
    }
  }
}

TEST(WriteSignedMessage, EndOfOriginalRuleBeforeTheSignature) {
  Desk d;
  d.Templates("", "sig\r\n");
  d.in.originalSeen = true;
  ASSERT_EQ(kRule.size(), 63u);
  EXPECT_EQ(d.Sign(DosLines({"Original from X", "", "Text"})),
            DosLines({"Original from X", "", "Text", "", kRule, "", "sig", "* PENMARK v 2.5"}));
  // No header: the text starts at the first non-empty line; the signature
  // file gives the third dot.
  EXPECT_EQ(d.Says(), "Signing message #42 using call AB1CD....");
}

TEST(WriteSignedMessage, WithoutTemplatesTheMessageIsStillRewritten) {
  Desk d;
  d.in.originalSeen = true;
  EXPECT_EQ(d.Sign(DosLines({"", "", "Body", "", "more", ""})),
            DosLines({"Body", "", "more", "", "", kRule, "", "* PENMARK v 2.5"}));
  EXPECT_EQ(d.Says(), "Signing message #42 using call AB1CD...");
}

TEST(WriteSignedMessage, ReplyLines) {
  const std::string message = DosLines({"", "> hello", "x", "> > world", ">", ""});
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
    EXPECT_EQ(d.Sign(message), c.signedText) << c.plus << c.niceRe;
  }
}

TEST(WriteSignedMessage, NameInTheLogLine) {
  struct Case {
    const char* header;
    const char* callsign;
    const char* log;
  } cases[] = {
      {"AB1CD.HDR", "AB1CD", "Signing message #42 using call AB1CD..."},
      {"contest.hdr", "AB1CD", "Signing message #42 using file(s) 'CONTEST'..."},
      {"ab1cd.hdr", "AB1CD", "Signing message #42 using file(s) 'AB1CD'..."},
      {"SEVEN.HDR", "AB1CD", "Signing message #42 using file(s) 'SEVEN'..."},
      {".HDR", "", "Signing message #42 using call ..."},
  };
  for (const Case& c : cases) {
    Desk d;
    d.in.headerName = c.header;
    d.in.callsign = c.callsign;
    d.Sign("x");
    EXPECT_EQ(d.Says(), c.log);
  }
}

TEST(WriteSignedMessage, OddMessagesAndTemplates) {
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
    std::string expectHeader = DosLines({"", std::string("\0\xFF", 2), "", std::string(254, '%')});
    EXPECT_EQ(d.Sign(c.message), expectHeader + c.body + DosLines({""})) << c.what;
  }
}

TEST(WriteSignedMessage, RefusesTextThatARewriteWouldLose) {
  struct Case {
    const char* what;
    std::string message;
    const char* reason;
  } cases[] = {
      {"text after a Ctrl-Z", "one\r\ntw\x1Ao\r\nthree", "text follows a Ctrl-Z"},
      {"a line beyond the longest kept", std::string(70000, 'L') + "\r\nz",
       "a line is longer than 65535 bytes"},
  };
  for (const Case& c : cases) {
    Desk d;
    WriteFile(d.messagePath, c.message);
    FileReplace out;
    std::string err;
    EXPECT_EQ(d.Compose(&out, &err), ComposeResult::kFailed) << c.what;
    EXPECT_TRUE(d.failure.lasting) << c.what;
    EXPECT_EQ(err, c.reason);
    AbandonFileReplace(&out);
    EXPECT_EQ(ReadFile(d.messagePath), c.message) << c.what;
  }
}

TEST(WriteSignedMessage, CallsignsThatNameNoFile) {
  Desk d;
  MakeDir(d.dir.path + "A");
  WriteFile(d.dir.path + "A/B.HDR", "header\r\n");
  WriteFile(d.dir.path + "A/B.SIG", "signature\r\n");
  WriteFile(d.dir.path + ".X.HDR", "hidden\r\n");
  d.signing.options.copyLine = false;
  for (const char* call : {"A/B", ".X"}) {
    d.in.callsign = call;
    d.in.headerName = std::string(call) + ".HDR";
    d.in.signatureName = std::string(call) + ".SIG";
    EXPECT_EQ(d.Sign("Body"), DosLines({"Body"})) << call;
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
  EXPECT_EQ(d.Sign("from the file", &earlier), DosLines({"from the scratch"}));
}

TEST(WriteSignedMessage, MessageGone) {
  Desk d;
  FileReplace out;
  std::string err;
  EXPECT_EQ(d.Compose(&out, &err), ComposeResult::kGone);
  EXPECT_EQ(d.Says(), "Signing message #42 using call AB1CD.");
  EXPECT_FALSE(FileThere(d.signing.paths.mail + "PENMARK.$$$"));
  EXPECT_FALSE(FileThere(d.messagePath));
}

TEST(WriteSignedMessage, TemplatesThereButUnreadableAreAFailureThatNamesThem) {
  // A FIFO never makes the signing wait, and a template that is there but
  // cannot be read never lets a message go out without its block.
  for (const char* name : {"AB1CD.HDR", "AB1CD.SIG"}) {
    Desk d;
    WriteFile(d.messagePath, "Body");
    ASSERT_EQ(mkfifo((d.dir.path + name).c_str(), 0644), 0);
    FileReplace out;
    std::string err;
    EXPECT_EQ(d.Compose(&out, &err), ComposeResult::kFailed) << name;
    EXPECT_FALSE(d.failure.lasting) << name;
    EXPECT_EQ(err, std::string(name) + ": not a regular file");
    EXPECT_EQ(ReadFile(d.messagePath), "Body");
  }
  // A message that is no regular file is the message's own fault.
  Desk d;
  ASSERT_EQ(mkfifo(d.messagePath.c_str(), 0644), 0);
  FileReplace out;
  std::string err;
  EXPECT_EQ(d.Compose(&out, &err), ComposeResult::kFailed);
  EXPECT_TRUE(d.failure.lasting);
  EXPECT_EQ(err, "not a regular file");
}

TEST(WriteSignedMessage, TemporaryFileThatCannotBeCreated) {
  Desk d;
  WriteFile(d.messagePath, "Body");
  MakeDir(d.signing.paths.mail + "PENMARK.$$$");
  FileReplace out;
  std::string err;
  EXPECT_EQ(d.Compose(&out, &err), ComposeResult::kFailed);
  EXPECT_EQ(err, ErrorText(EEXIST));
  EXPECT_EQ(d.Says(), "Signing message #42 using call AB1CD..");
  EXPECT_EQ(ReadFile(d.messagePath), "Body");
}

}  // namespace
