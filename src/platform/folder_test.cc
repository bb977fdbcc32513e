#include "platform/folder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/record_reader.h"
#include "platform/syscalls.h"
#include "platform/text_reader.h"
#include "temp_dir.h"

namespace {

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
    FileDescriptor file;
    EXPECT_FALSE(OpenRegularFile(path, &file, &error)) << name;
    EXPECT_EQ(file.fd, -1) << name;
    EXPECT_EQ(error, kErrorNotRegular) << name;
    TextReader r;
    EXPECT_FALSE(OpenTextReader(path, &r)) << name;
    EXPECT_EQ(r.error, kErrorNotRegular);
    EXPECT_FALSE(IsMissingFile(r.error));
    std::string out;
    EXPECT_FALSE(ReadFilePrefix(path, 10, &out, &error)) << name;
    RecordReader records;
    EXPECT_FALSE(OpenRecordReader(path, 128, &records, &error)) << name;
  }
}

TEST(Folder, TheNameAsWrittenFirstThenTheFoldedLookup) {
  TempDir d;
  WriteFile(d.path + "PEN", "exact");
  WriteFile(d.path + "pen", "folded");
  WriteFile(d.path + "Pen", "folded too");
  MakeDir(d.path + "mail");
  WriteFile(d.path + "mail/00000001.mes", "message");
  ASSERT_EQ(symlink("nowhere", (d.path + "GONE").c_str()), 0);
  WriteFile(d.path + "gone", "not the one");
  Folder dir;
  ASSERT_TRUE(OpenFolder(d.path, &dir));
  struct Case {
    const char* name;
    const char* entry;  // what it is found by
    const char* text;   // what opening it reads, or null when that fails
  } cases[] = {
      {"PEN", "PEN", "exact"},
      // Not there as written: the first folded match in byte order.
      {"pEN", "PEN", "exact"},
      {"Pen", "Pen", "folded too"},
      // A link to nothing under the name as written is the file: not there.
      {"GONE", "GONE", nullptr},
      {"none", "none", nullptr},
  };
  for (const Case& c : cases) {
    std::string entry;
    bool exists = false;
    int error = 0;
    ASSERT_TRUE(FindEntry(dir, c.name, &entry, &exists, &error)) << c.name;
    EXPECT_EQ(entry, c.entry) << c.name;
    EXPECT_EQ(exists, std::string(c.name) != "none") << c.name;
    std::string opened;
    FileDescriptor file;
    const bool found = OpenRegularIn(dir, c.name, &file, &error, &opened);
    EXPECT_EQ(found, c.text != nullptr) << c.name;
    if (!found) {
      EXPECT_EQ(error, ENOENT) << c.name;
      continue;
    }
    TextReader r;
    AdoptTextReader(ReleaseFile(&file), &r);
    std::string line;
    ReadTextLine(&r, &line);
    EXPECT_EQ(line, c.text) << c.name;
    EXPECT_EQ(opened, c.entry) << c.name;
  }
  // A name too long for the system is no entry's: not there, in any case.
  {
    const std::string tooLong(300, 'n');
    std::string entry;
    bool exists = true;
    int error = 0;
    EXPECT_TRUE(FindEntry(dir, tooLong, &entry, &exists, &error));
    EXPECT_FALSE(exists);
    FileDescriptor file;
    EXPECT_FALSE(OpenRegularIn(dir, tooLong, &file, &error));
    EXPECT_TRUE(IsMissingFile(error));
    EXPECT_EQ(Resolved(d.path + tooLong), d.path + tooLong);
  }
  // A directory in it, by the same rule; and files in that.
  Folder mail;
  ASSERT_TRUE(OpenSubfolder(dir, "MAIL", &mail));
  EXPECT_EQ(mail.shown, d.path + "mail");
  std::string entry;
  int error = 0;
  FileDescriptor file;
  EXPECT_TRUE(OpenRegularIn(mail, "00000001.MES", &file, &error, &entry));
  EXPECT_EQ(entry, "00000001.mes");
  // One that is not there holds nothing; its files are not there either.
  Folder none;
  EXPECT_FALSE(OpenSubfolder(dir, "NOWHERE", &none));
  bool exists = true;
  EXPECT_TRUE(FindEntry(none, "X", &entry, &exists, &error));
  EXPECT_FALSE(exists);
  EXPECT_FALSE(OpenRegularIn(none, "X", &file, &error));
  EXPECT_TRUE(IsMissingFile(error));
}

// In a directory that other users may write, no symbolic link is followed
// and a file of more than one link is opened only when it is the directory
// owner's; elsewhere links are followed as ever.
TEST(DirGuard, LinksInADirectoryThatOthersMayWrite) {
  TempDir d, elsewhere;
  WriteFile(elsewhere.path + "real", "far");
  MakeDir(elsewhere.path + "sub");
  WriteFile(d.path + "own", "mine");
  ASSERT_EQ(symlink((elsewhere.path + "real").c_str(), (d.path + "LINK").c_str()), 0);
  ASSERT_EQ(symlink((elsewhere.path + "sub").c_str(), (d.path + "SUB").c_str()), 0);
  ASSERT_EQ(link((d.path + "own").c_str(), (d.path + "HARD").c_str()), 0);
  const auto opens = [&](const char* name, int* error) {
    Folder dir;
    EXPECT_TRUE(OpenFolder(d.path, &dir));
    FileDescriptor file;
    const bool in = OpenRegularIn(dir, name, &file, error);
    int pathError = 0;
    EXPECT_EQ(OpenRegularFile(d.path + name, &file, &pathError), in) << name;
    if (!in) {
      EXPECT_EQ(pathError, *error) << name;
    }
    return in;
  };
  struct Case {
    mode_t mode;
    const char* name;
    int error;  // 0: it opens
  } cases[] = {
      {0700, "LINK", 0},
      {0700, "link", 0},  // found by the letter-case lookup
      {0700, "HARD", 0},
      {0770, "LINK", kErrorSymbolicLink},
      {0707, "link", kErrorSymbolicLink},
      {0770, "HARD", 0},  // the directory owner's own file
      {0770, "own", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in a directory of mode " + std::to_string(c.mode));
    ASSERT_EQ(chmod(d.path.c_str(), c.mode), 0);
    int error = 0;
    EXPECT_EQ(opens(c.name, &error), c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(error, c.error);
      EXPECT_TRUE(IsLastingFault(error));
    }
    Folder dir;
    ASSERT_TRUE(OpenFolder(d.path, &dir));
    FileFacts facts;
    ASSERT_TRUE(StatIn(dir, "LINK", &facts, &error));
    EXPECT_EQ(facts.regular, c.mode == 0700);  // the link itself, not followed
    Folder sub;
    EXPECT_EQ(OpenSubfolder(dir, "SUB", &sub), c.mode == 0700);
  }
  // The hard link of a file of another user than the directory's owner.
  if (getuid() != 0) GTEST_SKIP() << "needs root for a file of another user";
  ASSERT_EQ(chown((d.path + "own").c_str(), 65534, 65534), 0);
  int error = 0;
  ASSERT_EQ(chmod(d.path.c_str(), 0700), 0);
  EXPECT_TRUE(opens("HARD", &error));
  ASSERT_EQ(chmod(d.path.c_str(), 0770), 0);
  EXPECT_FALSE(opens("HARD", &error));
  EXPECT_EQ(error, kErrorForeignLink);
  // A directory of another user (but root) is one that others may write,
  // whatever its mode.
  ASSERT_EQ(chmod(d.path.c_str(), 0755), 0);
  ASSERT_EQ(chown(d.path.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(opens("LINK", &error));
  EXPECT_EQ(error, kErrorSymbolicLink);
  EXPECT_TRUE(opens("HARD", &error));  // now the owner's
  ASSERT_EQ(chown(d.path.c_str(), 0, 0), 0);
}

}  // namespace
