#include "sign/host_line.h"

#include <gtest/gtest.h>

#include "platform/syscalls.h"
#include "sign/mail_files.h"
#include "signing_desk.h"
#include "station.h"

namespace {

struct Strip {
  StripResult result;
  std::string text;  // the rewritten message, when removed
  std::string log;
  bool originalSeen = false;
};

Strip StripText(const std::string& message, size_t callsignLength = 5) {
  SigningDesk d;
  TextReader in;
  EXPECT_TRUE(OpenWrittenText(d.dir.path + "m", message, &in));
  std::string err;
  TextStore out;
  BeginTextStore(&out, d.signer.mail);
  Strip s;
  s.result = StripHostLine(&d.c, 42, callsignLength, &in, &out, &s.originalSeen, &err);
  if (s.result == StripResult::kRemoved) s.text = StoredText(out);
  s.log = d.Out();
  return s;
}

const std::string kLog = "Removing QUAYNET line in message #42....Removed.\n";

struct StripCase {
  const char* what;
  std::string before;
  std::string after;  // empty: the message stays as it is
  bool originalSeen;
};

TEST(StripHostLine, MessagesBeforeAndAfter) {
  const StripCase cases[] = {
      {"host line at the top", DosLines({"#QNT 1234 ABC", "", "Hello", "Bye"}),
       DosLines({"", "Hello", "Bye"}), false},
      {"after empty lines", DosLines({"", "", "[\xAF\xAF x", "", "", "Text"}),
       DosLines({"", "", "", "Text"}), false},
      {"after an original line",
       DosLines({"Original from AB1CD", "", "#QNT x", "", "Body"}),
       DosLines({"", "Original from AB1CD", "", "Body"}), true},
      {"original line right before it", DosLines({"Original from AB1CD", "#QNT x", "Body"}),
       DosLines({"", "Original from AB1CD", "", "Body"}), true},
      {"original without host line", DosLines({"Original from AB1CD", "Body"}), "", true},
      {"not at the top", DosLines({"Hello", "#QNT x"}), "", false},
      {"only line, last", DosLines({"", "", "#QNT x"}), DosLines({"", "", ""}), false},
      {"only line, no line end", "#QNT", DosLines({""}), false},
      {"empty file", "", "", false},
      {"only empty lines", DosLines({"", "", ""}), "", false},
      {"no blank after the tag", DosLines({"#QNTX", "Body"}), DosLines({"", "Body"}), false},
      {"lower case", DosLines({"#qnt x", "Body"}), "", false},
      {"one [ with one 0xAF", DosLines({"[\xAF x", "Body"}), "", false},
      {"nothing but empty lines after it", DosLines({"#QNT x", "", ""}), DosLines({"", ""}),
       false},
      {"host line inside the body stays",
       DosLines({"#QNT a", "", "Text", "", "#QNT b", ""}),
       DosLines({"", "Text", "", "#QNT b", ""}), false},
      {"bare line feeds, NUL and 0xFF are ordinary bytes",
       "#QNT a\nb\r\n\r\nx\ny\r\n" + std::string("\0\xFF", 2) + "\r\n",
       "\r\nx\ny\r\n" + std::string("\0\xFF", 2) + "\r\n", false},
      {"Ctrl-Z ends the text", "#QNT\r\n\r\nA\r\nB\x1A" "C\r\nD\r\n", DosLines({"", "A", "B"}),
       false},
      {"no line end at the end", "#QNT\r\n\r\nlast", DosLines({"", "last"}), false},
      {"long lines keep 255 bytes", "#QNT\r\n" + std::string(300, 'a') + "\r\nz",
       DosLines({"", std::string(255, 'a'), "z"}), false},
  };
  for (const StripCase& c : cases) {
    Strip s = StripText(c.before);
    if (c.after.empty()) {
      EXPECT_EQ(s.result, StripResult::kUnchanged) << c.what;
      EXPECT_EQ(s.log, "") << c.what;
    } else {
      EXPECT_EQ(s.result, StripResult::kRemoved) << c.what;
      EXPECT_EQ(s.text, c.after) << c.what;
      EXPECT_EQ(s.log, kLog) << c.what;
    }
    EXPECT_EQ(s.originalSeen, c.originalSeen) << c.what;
  }
}

TEST(StripHostLine, DotsFollowTheCallsignLength) {
  const std::string msg = DosLines({"#QNT x", "", "Hi"});
  EXPECT_EQ(StripText(msg, 6).log, "Removing QUAYNET line in message #42.....Removed.\n");
  EXPECT_EQ(StripText(msg, 2).log, "Removing QUAYNET line in message #42.Removed.\n");
  EXPECT_EQ(StripText(msg, 1).log, "Removing QUAYNET line in message #42Removed.\n");
  EXPECT_EQ(StripText(msg, 0).log, "Removing QUAYNET line in message #42Removed.\n");
}

TEST(StripHostLine, NothingIsWrittenIntoTheDirectory) {
  SigningDesk d;
  TextReader in;
  ASSERT_TRUE(OpenWrittenText(d.dir.path + "m", DosLines({"#QNT x", "", "Hi"}), &in));
  std::string err;
  TextStore out;
  BeginTextStore(&out, d.signer.mail);
  bool seen = false;
  ASSERT_EQ(StripHostLine(&d.c, 1, 5, &in, &out, &seen, &err), StripResult::kRemoved);
  EXPECT_EQ(ReadFile(d.dir.path + "m"), DosLines({"#QNT x", "", "Hi"}));
  EXPECT_FALSE(FileThere(d.dir.path + "PENMARK.$$$"));
}

TEST(StripHostLine, ScratchThatCannotBeMadeIsAFailure) {
  SigningDesk d;
  TextReader in;
  ASSERT_TRUE(OpenWrittenText(d.dir.path + "m", DosLines({"#QNT x", "", "Hi"}), &in));
  std::string err;
  // A text that must go to a scratch file at once, in a directory that is not there.
  Directory gone;
  EXPECT_FALSE(OpenDirectory(d.dir.path + "gone/", &gone));
  TextStore out;
  BeginTextStore(&out, gone, 0);
  bool seen = false;
  EXPECT_EQ(StripHostLine(&d.c, 1, 5, &in, &out, &seen, &err), StripResult::kFailed);
  EXPECT_EQ(err, ErrorText(ENOENT));
  // The log line is left open for the error.
  EXPECT_EQ(d.Out(), "Removing QUAYNET line in message #1....");
}

}  // namespace
