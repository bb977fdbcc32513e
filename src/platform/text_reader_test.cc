#include "platform/directory.h"
#include "platform/record_reader.h"
#include "platform/syscalls.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "temp_dir.h"

namespace {

std::vector<std::string> ReadAllLines(const std::string& path) {
  TextReader r;
  std::string err;
  EXPECT_TRUE(OpenTextReader(path, &r, &err)) << err;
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
  ASSERT_TRUE(OpenTextReader(dir.path + "t.txt", &r, &err));
  ReadTextLine(&r, &line);
  ReadTextLine(&r, &line);
  EXPECT_TRUE(TextAtEnd(&r));
  ReadTextLine(&r, &line);  // at the end a read gives the empty line
  EXPECT_EQ(line, "");
  ASSERT_TRUE(RewindText(&r));
  ReadTextLine(&r, &line);
  EXPECT_EQ(line, "one");
  TextReader missing;
  EXPECT_FALSE(OpenTextReader(dir.path + "nothing", &missing, &err));
  EXPECT_FALSE(err.empty());
  EXPECT_TRUE(IsMissingFile(missing.error));
  EXPECT_FALSE(OpenTextReader(dir.path, &missing, &err)) << "a directory is no text file";
  EXPECT_EQ(missing.error, kErrorNotRegular);
}

TEST(TextWriter, WritesCrLfAndReportsFailure) {
  TempDir dir;
  TextWriter w;
  std::string err;
  ASSERT_TRUE(CreateTextWriter(dir.path + "out.txt", &w, &err));
  WriteTextLine(&w, "a");
  WriteText(&w, "b");
  EXPECT_TRUE(CloseTextWriter(&w));
  EXPECT_EQ(ReadFile(dir.path + "out.txt"), "a\r\nb");

  TextWriter full;
  ASSERT_TRUE(CreateTextWriter("/dev/full", &full, &err));
  WriteTextLine(&full, "x");
  EXPECT_FALSE(CloseTextWriter(&full));
  EXPECT_NE(full.error, 0);

  std::string memory;
  TextWriter m;
  MemoryTextWriter(&memory, &m);
  WriteTextLine(&m, "mem");
  EXPECT_EQ(memory, "mem\r\n");
}

// The resolved path, or "error <errno>".
std::string Resolved(const std::string& path) {
  std::string out;
  int error = 0;
  return ResolvePath(path, &out, &error) ? out : "error " + std::to_string(error);
}

TEST(ResolvePath, FoldsLetterCaseComponentByComponent) {
  TempDir dir;
  MakeDir(dir.path + "mail");
  WriteFile(dir.path + "mail/00000042.mes", "x");
  WriteFile(dir.path + "AB1CD.hdr", "x");
  EXPECT_EQ(Resolved(dir.path + "MAIL/00000042.MES"), dir.path + "mail/00000042.mes");
  EXPECT_EQ(Resolved(dir.path + "ab1cd.HDR"), dir.path + "AB1CD.hdr");
  // Not there: the name as written, which is the name a new file gets.
  EXPECT_EQ(Resolved(dir.path + "MAIL/NEW.MES"), dir.path + "mail/NEW.MES");
  EXPECT_EQ(Resolved(dir.path + "NODIR/X"), dir.path + "NODIR/X");
  // A byte-for-byte match wins; among folded matches the first in byte order.
  WriteFile(dir.path + "Pen", "1");
  WriteFile(dir.path + "pEN", "2");
  EXPECT_EQ(Resolved(dir.path + "PEN"), dir.path + "Pen");
  WriteFile(dir.path + "PEN", "3");
  EXPECT_EQ(Resolved(dir.path + "PEN"), dir.path + "PEN");
  // Only a-z fold: bytes from 128 up must match exactly.
  WriteFile(dir.path + "\xE4x", "4");
  EXPECT_EQ(Resolved(dir.path + "\xC4X"), dir.path + "\xC4X");
  // Relative paths resolve against the current directory.
  ScopedChdir in(dir.path);
  EXPECT_EQ(Resolved("ab1cd.hdr"), "AB1CD.hdr");
  bool exists = false;
  int error = 0;
  EXPECT_TRUE(FileExists("MAIL", &exists, &error) && exists);
  EXPECT_TRUE(FileExists("mail/NONE", &exists, &error) && !exists);
}

TEST(ResolvePath, ADirectoryThatCannotBeSearchedIsAnErrorNotAMissingFile) {
  // Only a directory that cannot be looked at for a folded name fails: a
  // name found as written needs no search, a missing directory is no error.
  TempDir dir;
  MakeDir(dir.path + "mail");
  WriteFile(dir.path + "mail/ab.mes", "x");
  int error = 0;
  std::string out;
  // No descriptor left for opendir: the limit is the lowest free one.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  const int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  struct rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const bool found = ResolvePath(dir.path + "mail/ab.mes", &out, &error);
  const bool folded = ResolvePath(dir.path + "MAIL/AB.MES", &out, &error);
  const int foldedError = error;
  bool exists = true;
  const bool told = FileExists(dir.path + "mail/AB.MES", &exists, &error);
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_TRUE(found);
  EXPECT_FALSE(folded);
  EXPECT_EQ(foldedError, EMFILE);
  EXPECT_FALSE(told);
  EXPECT_TRUE(ResolvePath(dir.path + "NODIR/X", &out, &error));
}

TEST(RecordReader, OnlyWholeRecordsAtAnyLength) {
  // Every length from 0 to three records and a bit: floor(length / 16)
  // records, each with its own bytes, never a fragment.
  TempDir dir;
  std::string all;
  for (int i = 0; i < 3 * 16 + 5; ++i) all.push_back(static_cast<char>('A' + i % 26));
  for (size_t len = 0; len <= all.size(); ++len) {
    WriteFile(dir.path + "r.dat", all.substr(0, len));
    RecordReader r;
    int error = 0;
    ASSERT_TRUE(OpenRecordReader(dir.path + "r.dat", 16, &r, &error)) << error;
    unsigned char rec[16];
    size_t count = 0;
    while (ReadRecord(&r, rec)) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), 16), all.substr(count * 16, 16));
      ++count;
    }
    EXPECT_EQ(count, len / 16) << "length " << len;
    EXPECT_FALSE(ReadRecord(&r, rec));
  }
}

TEST(RecordReader, ManyRecordsAcrossBuffers) {
  TempDir dir;
  const size_t n = 2000;  // well past one 64 KB buffer of 128-byte records
  std::string all(n * 128, '\0');
  for (size_t i = 0; i < n; ++i) all[i * 128] = static_cast<char>(i % 251);
  WriteFile(dir.path + "big.dat", all + "tail");
  RecordReader r;
  int error = 0;
  ASSERT_TRUE(OpenRecordReader(dir.path + "big.dat", 128, &r, &error));
  unsigned char rec[128];
  size_t count = 0;
  while (ReadRecord(&r, rec)) {
    ASSERT_EQ(rec[0], static_cast<unsigned char>(count % 251));
    ++count;
  }
  EXPECT_EQ(count, n);
}

TEST(ReadFilePrefix, ReadsAtMostMax) {
  TempDir dir;
  WriteFile(dir.path + "f", "0123456789");
  std::string out;
  int error = 0;
  ASSERT_TRUE(ReadFilePrefix(dir.path + "F", 4, &out, &error));
  EXPECT_EQ(out, "0123");
  ASSERT_TRUE(ReadFilePrefix(dir.path + "f", 100, &out, &error));
  EXPECT_EQ(out, "0123456789");
  EXPECT_FALSE(ReadFilePrefix(dir.path + "none", 4, &out, &error));
  EXPECT_TRUE(IsMissingFile(error));
}

TEST(OpenRegularFile, NeverWaitsAndRefusesWhatIsNoRegularFile) {
  // A FIFO without a writer would block a plain open for ever.
  TempDir dir;
  ASSERT_EQ(mkfifo((dir.path + "fifo").c_str(), 0644), 0);
  MakeDir(dir.path + "dir");
  for (const std::string name : {"fifo", "dir", "/dev/null"}) {
    const std::string path = name[0] == '/' ? name : dir.path + name;
    int error = 0;
    EXPECT_EQ(OpenRegularFile(path, &error), -1) << name;
    EXPECT_EQ(error, kErrorNotRegular) << name;
    TextReader r;
    std::string err;
    EXPECT_FALSE(OpenTextReader(path, &r, &err)) << name;
    EXPECT_EQ(err, "not a regular file");
    EXPECT_FALSE(IsMissingFile(r.error));
    std::string out;
    EXPECT_FALSE(ReadFilePrefix(path, 10, &out, &error)) << name;
    RecordReader records;
    EXPECT_FALSE(OpenRecordReader(path, 128, &records, &error)) << name;
  }
}

TEST(ReadersAndWriters, NeverReportSuccessWithoutADescriptor) {
  // A reader that never had a descriptor fails at its first read, instead of
  // passing for an empty file.
  TextReader r;
  AdoptTextReader(-1, &r);
  std::string line;
  EXPECT_TRUE(TextAtEnd(&r));
  EXPECT_EQ(r.error, EBADF);
  // A writer without one fails when it is closed, even with nothing flushed yet.
  TextWriter w;
  AdoptTextWriter(-1, &w);
  WriteText(&w, "text that would go nowhere");
  EXPECT_FALSE(CloseTextWriter(&w));
  TextWriter never;
  EXPECT_FALSE(CloseTextWriter(&never));
}

}  // namespace

namespace {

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
    ASSERT_TRUE(OpenTextReader(dir.path + "m.txt", &r, nullptr));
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
