#include "platform/text_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/syscalls.h"
#include "temp_dir.h"

namespace {

std::vector<std::string> ReadAllLines(const std::string& path) {
  TextReader r;
  std::string err;
  EXPECT_TRUE(OpenTextReader(path, &r));
  std::vector<std::string> lines;
  std::string line;
  // Read as long as text follows, as the program's passes do.
  while (!TextAtEnd(&r)) {
    ReadTextLine(&r, &line);
    lines.push_back(line);
  }
  return lines;
}

TEST(TextReader, DosLineRules) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string bytes;
    V lines;
  } cases[] = {
      {"CR LF", "a\r\nb\r\n", V{"a", "b"}},
      {"CR alone ends a line", "a\rb\r", V{"a", "b"}},
      {"LF alone is a byte", "a\nb\r\n", V{"a\nb"}},
      {"last line without end", "a\r\nb", V{"a", "b"}},
      {"empty lines", "\r\n\r\nx\r\n", V{"", "", "x"}},
      {"CR LF LF: the second LF starts the next line", "a\r\n\nb\r\n", V{"a", "\nb"}},
      {"Ctrl-Z ends the text", "a\r\nb\x1A" "c\r\nd\r\n", V{"a", "b"}},
      {"Ctrl-Z first", "\x1A" "abc", V{}},
      {"empty file", "", V{}},
      {"NUL and 0xFF are bytes", std::string("a\0\xFF", 3) + "\r\n", V{std::string("a\0\xFF", 3)}},
      {"long line cut to 255", std::string(300, 'x') + "\r\nnext\r\n",
       V{std::string(255, 'x'), "next"}},
      {"long line without end", std::string(70000, 'y'), V{std::string(255, 'y')}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteFile(dir.path + "t.txt", c.bytes);
    EXPECT_EQ(ReadAllLines(dir.path + "t.txt"), c.lines) << c.what;
  }
}

// Operator's files in UTF-8: converted to code page 437 before their lines
// are taken, with the mark or when the caller says so; never otherwise, and
// never the settings file.
TEST(TextReader, OperatorFilesInUtf8) {
  using V = std::vector<std::string>;
  const std::string gruesse = "Gr\xC3\xBC\xC3\x9F" "e";
  constexpr OperatorText kAsWritten = OperatorText::kAsWritten, kMarked = OperatorText::kMarked,
                         kUtf8 = OperatorText::kUtf8;
  const struct {
    const char* what;
    std::string bytes;
    OperatorText text;
    V lines;
  } cases[] = {
      {"with the mark", "\xEF\xBB\xBF" + gruesse + "\n", kMarked, V{"Gr\x81\xE1" "e"}},
      {"said by the caller", gruesse + "\r\n", kUtf8, V{"Gr\x81\xE1" "e"}},
      {"neither: the bytes as they are", gruesse + "\r\n", kMarked, V{gruesse}},
      {"the settings file: as it is, mark or not", "\xEF\xBB\xBF" + gruesse + "\n", kAsWritten,
       V{gruesse}},
      {"the mark and the caller: skipped once", "\xEF\xBB\xBFx\r\n", kUtf8, V{"x"}},
      {"an arrow never becomes Ctrl-Z", "a\xE2\x86\x92" "b\nc\n", kUtf8, V{"a?b", "c"}},
      {"bytes that are not UTF-8 stay", "\x81\xFF\n", kUtf8, V{"\x81\xFF"}},
      // The 255-byte rule counts the converted bytes: 200 umlauts are 400
      // bytes of UTF-8 and 200 of code page 437.
      {"the line rule after the conversion", [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "\xC3\xBC";
         return s + "\n";
       }(), kUtf8, V{std::string(200, '\x81')}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    for (bool memory : {false, true}) {
      SCOPED_TRACE(memory ? "in memory" : "from the file");
      WriteFile(dir.path + "t.txt", c.bytes);
      TextReader r;
      if (memory) {
        MemoryTextReader(c.bytes, &r);
      } else {
        std::string err;
        ASSERT_TRUE(OpenTextReader(dir.path + "t.txt", &r));
      }
      UseOperatorRules(&r, c.text);
      V lines;
      std::string line;
      while (!TextAtEnd(&r)) {
        ReadTextLine(&r, &line);
        lines.push_back(line);
      }
      EXPECT_EQ(lines, c.lines) << c.what;
      // Read again from the start, the same.
      ASSERT_TRUE(RewindText(&r));
      V again;
      while (!TextAtEnd(&r)) {
        ReadTextLine(&r, &line);
        again.push_back(line);
      }
      EXPECT_EQ(again, c.lines) << c.what;
    }
  }
}

TEST(TextReader, AUtf8CharacterAcrossTheBufferBoundary) {
  // "ü" split between the first read of 64 KiB and the next, in a file
  // that the caller says is UTF-8; the last byte of the file a cut-off start.
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 6553; ++i) bytes += "aaaaaaaaa\n";
  bytes += "xxxxx\xC3\xBC\r\nb\xC3";
  ASSERT_EQ(bytes.find("\xC3"), 64u * 1024 - 1);
  WriteFile(dir.path + "t.txt", bytes);
  TextReader r;
  std::string err;
  ASSERT_TRUE(OpenTextReader(dir.path + "t.txt", &r));
  UseOperatorRules(&r, OperatorText::kUtf8);
  std::string line;
  for (int i = 0; i < 6553; ++i) ReadTextLine(&r, &line);
  EXPECT_EQ(line, "aaaaaaaaa");
  ReadTextLine(&r, &line);
  EXPECT_EQ(line, "xxxxx\x81");
  ReadTextLine(&r, &line);
  EXPECT_EQ(line, "b\xC3");
  EXPECT_TRUE(TextAtEnd(&r));
}

TEST(TextReader, LineEndsAcrossTheBufferBoundary) {
  // A CR as the last byte of one read and its LF as the first of the next.
  TempDir dir;
  std::string bytes(64 * 1024 - 1, 'a');
  bytes += "\r\nb\r\n";
  WriteFile(dir.path + "t.txt", bytes);
  std::vector<std::string> lines = ReadAllLines(dir.path + "t.txt");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "b");
}

TEST(TextReader, RewindAndMissingFile) {
  TempDir dir;
  WriteFile(dir.path + "t.txt", "one\r\ntwo\r\n");
  TextReader r;
  std::string err, line;
  ASSERT_TRUE(OpenTextReader(dir.path + "t.txt", &r));
  ReadTextLine(&r, &line);
  ReadTextLine(&r, &line);
  EXPECT_TRUE(TextAtEnd(&r));
  ReadTextLine(&r, &line);  // at the end a read gives the empty line
  EXPECT_EQ(line, "");
  ASSERT_TRUE(RewindText(&r));
  ReadTextLine(&r, &line);
  EXPECT_EQ(line, "one");
  TextReader missing;
  EXPECT_FALSE(OpenTextReader(dir.path + "nothing", &missing));
  EXPECT_TRUE(IsMissingFile(missing.error));
  EXPECT_FALSE(OpenTextReader(dir.path, &missing)) << "a directory is no text file";
  EXPECT_EQ(missing.error, kErrorNotRegular);
}

TEST(TextReader, NeverReportsSuccessWithoutADescriptor) {
  // A reader that never had a descriptor fails at its first read, instead of
  // passing for an empty file.
  TextReader r;
  AdoptTextReader(-1, &r);
  EXPECT_TRUE(TextAtEnd(&r));
  EXPECT_EQ(r.error, EBADF);
}

TEST(TextReader, MessageRulesKeepEveryByteOrFail) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
    int error;
  } cases[] = {
      {"long line kept whole", std::string(1000, 'x') + "\r\ny", {std::string(1000, 'x'), "y"}, 0},
      {"longest line kept", std::string(kMaxMessageLine, 'x'), {std::string(kMaxMessageLine, 'x')}, 0},
      {"one byte more fails", std::string(kMaxMessageLine + 1, 'x'), {std::string(kMaxMessageLine, 'x')},
       kErrorLineTooLong},
      {"Ctrl-Z padding", "a\r\n\x1A\x1A\x1A", {"a"}, 0},
      {"Ctrl-Z inside a line, padding after", "ab\x1A\x1A", {"ab"}, 0},
      {"text after Ctrl-Z fails", "a\r\n\x1A" "b", {"a"}, kErrorTextAfterCtrlZ},
      {"text far after Ctrl-Z fails", "a\x1A" + std::string(100000, '\x1A') + "b", {"a"},
       kErrorTextAfterCtrlZ},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteFile(dir.path + "m.txt", c.bytes);
    TextReader r;
    ASSERT_TRUE(OpenTextReader(dir.path + "m.txt", &r));
    UseMessageRules(&r);
    std::vector<std::string> lines;
    std::string line;
    while (!TextAtEnd(&r)) {
      ReadTextLine(&r, &line);
      lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_FALSE(ErrorText(r.error).empty());
  }
}

}  // namespace
