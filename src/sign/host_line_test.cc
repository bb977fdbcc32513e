#include "sign/host_line.h"

#include <gtest/gtest.h>

#include "core/failure.h"
#include "platform/file.h"
#include "sign/mail_files.h"
#include "signing_desk.h"
#include "station.h"

namespace {

struct Strip {
  StripResult result;
  std::string text;  // the rewritten message, when removed
  bool originalSeen = false;
};

Strip StripText(const std::string& message) {
  SigningDesk d;
  TextReader in;
  EXPECT_TRUE(OpenWrittenText(d.dir.path + "m", message, &in));
  Failure failure;
  TextStore out;
  BeginTextStore(&out, d.signing.mailFolder);
  Strip s;
  s.result = StripHostLine(&in, &out, &s.originalSeen, &failure);
  if (s.result == StripResult::kRemoved) s.text = StoredText(out);
  return s;
}

struct StripCase {
  const char* what;
  std::string before;
  std::string after;  // empty: the message stays as it is
  bool originalSeen;
};

TEST(StripHostLine, MessagesBeforeAndAfter) {
  // A host line that comes first is itself counted among the leading lines, so an empty line
  // stands in its place: two empty lines and the host line give three empty lines before "Text".
  // The empty lines after the host line go, and an original line is put back with one empty line
  // after it.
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
    // An empty |after| cannot stand for a removal, because removing a host line leaves at least
    // one empty line.
    if (c.after.empty()) {
      EXPECT_EQ(s.result, StripResult::kUnchanged) << c.what;
    } else {
      EXPECT_EQ(s.result, StripResult::kRemoved) << c.what;
      EXPECT_EQ(s.text, c.after) << c.what;
    }
    // The flag is set before the host line is looked for, so it can be true for an unchanged
    // message too.
    EXPECT_EQ(s.originalSeen, c.originalSeen) << c.what;
  }
}

TEST(StripHostLine, NothingIsWrittenIntoTheDirectory) {
  SigningDesk d;
  TextReader in;
  ASSERT_TRUE(OpenWrittenText(d.dir.path + "m", DosLines({"#QNT x", "", "Hi"}), &in));
  Failure failure;
  TextStore out;
  BeginTextStore(&out, d.signing.mailFolder);
  bool seen = false;
  ASSERT_EQ(StripHostLine(&in, &out, &seen, &failure), StripResult::kRemoved);
  EXPECT_EQ(ReadFile(d.dir.path + "m"), DosLines({"#QNT x", "", "Hi"}));
  EXPECT_FALSE(FileThere(d.dir.path + "PENMARK.$$$"));
}

TEST(StripHostLine, ScratchThatCannotBeMadeIsAFailure) {
  SigningDesk d;
  TextReader in;
  ASSERT_TRUE(OpenWrittenText(d.dir.path + "m", DosLines({"#QNT x", "", "Hi"}), &in));
  Failure failure;
  // A text that must go to a scratch file at once, in a directory that is not there.
  Folder gone;
  EXPECT_FALSE(OpenFolder(d.dir.path + "gone/", &gone));
  TextStore out;
  BeginTextStore(&out, gone, 0);
  bool seen = false;
  EXPECT_EQ(StripHostLine(&in, &out, &seen, &failure), StripResult::kFailed);
  EXPECT_EQ(failure.text, ErrorText(ENOENT));
  EXPECT_FALSE(failure.lasting);
}

}  // namespace
