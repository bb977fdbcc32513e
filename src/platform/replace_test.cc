/*
 * Runs text stores, file replaces and the helpers for unnamed and leftover files against real
 * temporary directories. A replace is driven through begin, write, finish and commit in that
 * order, and the test then judges by what the directory holds: the names in it, the bytes, and at
 * times the mode or inode. Failures are brought about by real means, such as a name already taken,
 * a descriptor closed early or a directory standing at the target's name. Leftover names count as
 * failures as much as wrong text does.
 */
#include "platform/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/syscalls.h"
#include "temp_dir.h"

namespace {

// Ends each line with a bar, so that line boundaries show in one string that can be compared. The
// end is asked for before each read, so a text already at its end gives an empty string.
std::string ReadAll(TextReader* r) {
  std::string text, line;
  while (!TextAtEnd(r)) {
    ReadTextLine(r, &line);
    text += line + "|";
  }
  return text;
}

// A temporary directory and the Folder of it.
struct Place {
  // Declared before |dir|, so the directory exists before it is opened and is destroyed only after
  // the Folder on it.
  TempDir d;
  Folder dir;
  Place() { OpenFolder(d.path, &dir); }
};

// A bound of 0 sends even the first byte to a scratch file. The directory is listed both before
// and after the finish, as a name must not show at either time.
TEST(TextStore, HoldsTextWithoutEverHavingAName) {
  // In memory, and in a scratch file from the first byte on.
  for (size_t bound : {kTextKeptInMemory, size_t(0)}) {
    Place p;
    TextStore s;
    int error = 0;
    BeginTextStore(&s, p.dir, bound);
    WriteTextLine(&s.out, "one");
    // The length is given because the text holds a NUL: t, NUL, o and 0xff are 4 bytes, and a
    // plain literal would end after the t.
    WriteTextLine(&s.out, std::string("t\0o\xff", 4));
    EXPECT_TRUE(Entries(p.d.path).empty());
    ASSERT_TRUE(FinishTextStore(&s, &error));
    EXPECT_EQ(s.file >= 0, bound == 0);
    // Read twice: each reader starts at the beginning.
    for (int pass = 0; pass < 2; ++pass) {
      TextReader r;
      ReadTextStore(s, &r);
      // 9 bytes: "one" and its bar are 4, the second line is 4, and its bar is 1.
      EXPECT_EQ(ReadAll(&r), std::string("one|t\0o\xff|", 9));
    }
    EXPECT_TRUE(Entries(p.d.path).empty());
  }
}

TEST(TextStore, KeptInMemoryUpToItsBoundAndInAScratchFilePastIt) {
  const std::string line(1023, 'x');  // with CR LF, 1025 bytes a line
  for (size_t extra : {size_t(0), size_t(1)}) {
    Place p;
    TextStore s;
    int error = 0;
    BeginTextStore(&s, p.dir);
    std::string text;
    while (text.size() + line.size() + 2 <= kTextKeptInMemory) text += line + "\r\n";
    // 1023 lines of 1025 bytes make 1048575, one short of the bound of 1048576. So one y fills it
    // exactly when |extra| is 0, and two y go one byte past it when |extra| is 1.
    text += std::string(kTextKeptInMemory - text.size() + extra, 'y');
    WriteText(&s.out, text);
    ASSERT_TRUE(FinishTextStore(&s, &error));
    // The bound itself still fits in memory; only the byte after it brings the scratch file.
    EXPECT_EQ(s.file >= 0, extra == 1) << extra;
    EXPECT_TRUE(Entries(p.d.path).empty());
    // Copying the store into a real file shows that no byte was lost or doubled when the text
    // moved out of memory. The target "m" does not exist yet, which a replace allows.
    FileReplace r;
    ASSERT_TRUE(BeginFileReplace(p.dir, "T", "m", &r));
    ASSERT_TRUE(CopyTextStoreInto(s, &r));
    ASSERT_TRUE(FinishFileReplace(&r));
    ASSERT_TRUE(CommitFileReplace(&r));
    EXPECT_EQ(ReadFile(p.d.path + "m"), text) << extra;
  }
}

TEST(TextStore, ByNameIsExclusive) {
  // Where a file system has no unnamed files: created exclusively under the
  // program's name, and removed at once.
  Place p;
  WriteFile(p.d.path + "PENMARK.$$$", "not ours");
  // The taken name must be neither opened nor unlinked; errno is looked at before another file
  // call can change it.
  EXPECT_EQ(OpenUnnamedFileByName(p.dir.fd, "PENMARK.$$$"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFile(p.d.path + "PENMARK.$$$"), "not ours");
  Place q;
  const int fd = OpenUnnamedFileByName(q.dir.fd, "PENMARK.$$$");
  // The descriptor stays usable although the name is gone already.
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(Entries(q.d.path).empty());
  close(fd);
}

TEST(TextStore, MissingDirectoryIsAnError) {
  TempDir d;
  Folder nowhere;
  EXPECT_FALSE(OpenFolder(d.path + "nowhere/", &nowhere));
  TextStore s;
  int error = 0;
  // The bound of 0 forces a scratch file in a folder that never opened. Beginning and writing
  // return no failure, so it has to come out of the finish.
  BeginTextStore(&s, nowhere, 0);
  WriteTextLine(&s.out, "x");
  EXPECT_FALSE(FinishTextStore(&s, &error));
  EXPECT_EQ(error, ENOENT);
}

TEST(FileReplace, RenamesOverTheFileAndKeepsItsPermissions) {
  Place p;
  TempDir& d = p.d;
  WriteFile(d.path + "msg.mes", "old");
  // Set outright, so that the umask does not decide what the old file's bits are.
  ASSERT_EQ(chmod((d.path + "msg.mes").c_str(), 0600), 0);
  FileReplace r;
  ASSERT_TRUE(BeginFileReplace(p.dir, "PENMARK.$$$", "msg.mes", &r));
  WriteTextLine(&r.out, "new");
  EXPECT_EQ(ReadFile(d.path + "msg.mes"), "old");
  ASSERT_TRUE(FinishFileReplace(&r));
  EXPECT_EQ(ReadFile(d.path + "msg.mes"), "old");  // nothing changes before the rename
  ASSERT_TRUE(CommitFileReplace(&r));
  EXPECT_EQ(ReadFile(d.path + "msg.mes"), "new\r\n");
  // The temporary name must be gone too, whether the commit renamed the file or exchanged the two.
  EXPECT_EQ(Entries(d.path), std::vector<std::string>{"msg.mes"});
  struct stat st;
  ASSERT_EQ(stat((d.path + "msg.mes").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileReplace, TemporaryFileIsCreatedExclusively) {
  Place p;
  TempDir& d = p.d;
  WriteFile(d.path + "PENMARK.$$$", "left by someone");
  FileReplace r;
  EXPECT_FALSE(BeginFileReplace(p.dir, "PENMARK.$$$", "m", &r));
  EXPECT_EQ(r.error, EEXIST);
  // A replace whose begin failed has no temporary file of its own, so abandoning it must leave the
  // other file at that name alone.
  AbandonFileReplace(&r);
  EXPECT_EQ(ReadFile(d.path + "PENMARK.$$$"), "left by someone");
}

TEST(FileReplace, FailedWriteKeepsTheOldTextAndRemovesTheTemporaryFile) {
  Place p;
  TempDir& d = p.d;
  WriteFile(d.path + "m", "old");
  FileReplace r;
  ASSERT_TRUE(BeginFileReplace(p.dir, "T", "m", &r));
  WriteText(&r.out, "new");
  // The descriptor goes away under the writer: the flush fails.
  close(r.out.fd);
  EXPECT_FALSE(FinishFileReplace(&r));
  EXPECT_EQ(r.error, EBADF);
  // A commit after a failed finish must be refused, or a partly written text could take the
  // target's place.
  EXPECT_FALSE(CommitFileReplace(&r));
  EXPECT_EQ(ReadFile(d.path + "m"), "old");
  EXPECT_EQ(Entries(d.path), std::vector<std::string>{"m"});
}

TEST(FileReplace, FailedRenameRemovesTheTemporaryFile) {
  Place p;
  TempDir& d = p.d;
  // A regular file cannot be renamed over a directory, so the commit fails at its last step, after
  // the text was written and flushed.
  MakeDir(d.path + "target");
  WriteFile(d.path + "target/inside", "x");
  FileReplace r;
  ASSERT_TRUE(BeginFileReplace(p.dir, "T", "target", &r));
  WriteText(&r.out, "new");
  ASSERT_TRUE(FinishFileReplace(&r));
  EXPECT_FALSE(CommitFileReplace(&r));
  EXPECT_NE(r.error, 0);
  EXPECT_EQ(Entries(d.path), std::vector<std::string>{"target"});
  EXPECT_EQ(ReadFile(d.path + "target/inside"), "x");
}

TEST(FileReplace, AbandonedOrDestroyedLeavesNothingBehind) {
  Place p;
  TempDir& d = p.d;
  {
    // The inner block ends with the replace finished but not committed, so its destructor has to
    // remove the temporary file.
    FileReplace r;
    ASSERT_TRUE(BeginFileReplace(p.dir, "T", "m", &r));
    WriteText(&r.out, "x");
    ASSERT_TRUE(FinishFileReplace(&r));
  }
  EXPECT_TRUE(Entries(d.path).empty());
}

TEST(FileReplace, CommitSaysWhetherTheTargetHoldsTheNewText) {
  Place p;
  TempDir& d = p.d;
  MakeDir(d.path + "MAIL");
  Folder mail;
  ASSERT_TRUE(OpenSubfolder(p.dir, "MAIL", &mail));
  WriteFile(d.path + "MAIL/m", "old m");
  bool renamed = false;
  {
    FileReplace a;
    ASSERT_TRUE(BeginFileReplace(mail, "T", "m", &a));
    WriteText(&a.out, "new m");
    ASSERT_TRUE(FinishFileReplace(&a));
    EXPECT_TRUE(CommitFileReplace(&a, nullptr, &renamed));
  }
  EXPECT_TRUE(renamed);
  EXPECT_EQ(ReadFile(d.path + "MAIL/m"), "new m");
  EXPECT_EQ(Entries(d.path + "MAIL"), std::vector<std::string>{"m"});

  // The target cannot be renamed over (it is now a directory that holds
  // something): not renamed, and the temporary file goes.
  {
    FileReplace a;
    ASSERT_TRUE(BeginFileReplace(mail, "T", "m", &a));
    ASSERT_TRUE(FinishFileReplace(&a));
    // The target turns into a directory between finish and commit, so the failure falls on the
    // rename and not on the begin.
    unlink((d.path + "MAIL/m").c_str());
    MakeDir(d.path + "MAIL/m");
    WriteFile(d.path + "MAIL/m/x", "");
    // |renamed| is still true from the first commit, so the check below passes only if this call
    // writes false into it.
    EXPECT_FALSE(CommitFileReplace(&a, nullptr, &renamed));
    EXPECT_FALSE(renamed);
  }
  EXPECT_EQ(Entries(d.path + "MAIL"), std::vector<std::string>{"m"});
}

// A checked target that the host changed after it was read is not replaced,
// and it is never moved either: while the new file stood at its name, a host
// that opened the name would write into the new file, which then goes.
TEST(FileReplace, AChangedTargetIsLeftWhereItIs) {
  // Each change runs after the finish and right before the commit. The last case changes nothing,
  // which shows that the check does not simply refuse every target.
  const struct {
    const char* what;
    void (*change)(const std::string& path);
  } cases[] = {
      {"appended",
       [](const std::string& path) {
         const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
         // An ASSERT in here leaves only this lambda; the test itself goes on.
         ASSERT_EQ(write(fd, ", and more", 10), 10);
         close(fd);
       }},
      {"replaced by rename",
       [](const std::string& path) {
         WriteFile(path + ".host", "written anew");
         ASSERT_EQ(rename((path + ".host").c_str(), path.c_str()), 0);
       }},
      {"deleted", [](const std::string& path) { unlink(path.c_str()); }},
      {"unchanged", [](const std::string&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Place p;
    const std::string path = p.d.path + "m";
    WriteFile(path, "old m");
    FileDescriptor read;
    read.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    ASSERT_EQ(fstat(read.fd, &st), 0);
    FileReplace a;
    ASSERT_TRUE(BeginFileReplace(p.dir, "T", "m", &a));
    // The stamp dates from before the change, as it would for a file that was read and then
    // signed.
    const TargetCheck check{StampOf(st), read.fd};
    WriteText(&a.out, "new m");
    ASSERT_TRUE(FinishFileReplace(&a));
    c.change(path);
    // Taken after the host's change and before the commit, so any difference found later comes
    // from the commit.
    struct stat before {};
    const bool there = stat(path.c_str(), &before) == 0;
    bool renamed = true;
    const bool committed = CommitFileReplace(&a, &check, &renamed);
    struct stat after {};
    const bool stillThere = stat(path.c_str(), &after) == 0;
    if (std::string(c.what) == "unchanged") {
      EXPECT_TRUE(committed && renamed);
      EXPECT_EQ(ReadFile(path), "new m");
      continue;
    }
    EXPECT_FALSE(committed);
    EXPECT_FALSE(renamed);
    // Appending keeps the inode but changes size and times, which is a changed target. After a
    // rename or a deletion, another file or none has the name, which is a target that is gone.
    EXPECT_EQ(a.error, std::string(c.what) == "appended" ? kErrorChanged : kErrorGone);
    EXPECT_EQ(stillThere, there);
    if (there) {
      EXPECT_EQ(after.st_ino, before.st_ino);
      // Swapping the file away and back would keep its inode, size and modification time; the
      // change time is what would give the move away.
      EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
      EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << "the target was moved";
    }
    EXPECT_EQ(Entries(p.d.path), there ? std::vector<std::string>{"m"} : std::vector<std::string>{});
  }
}

TEST(FileReplace, RequiredModeBitsAreAdded) {
  Place p;
  TempDir& d = p.d;
  WriteFile(d.path + "B", "old");
  chmod((d.path + "B").c_str(), 0);
  FileReplace r;
  // The old bits are 0, so the 0600 found at the end can only come from the required mode.
  ASSERT_TRUE(BeginFileReplace(p.dir, "T", "B", &r, 0600));
  ASSERT_TRUE(FinishFileReplace(&r));
  ASSERT_TRUE(CommitFileReplace(&r));
  struct stat st;
  ASSERT_EQ(stat((d.path + "B").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(FileReplace, CopiesScratchTextByteForByte) {
  Place p;
  TempDir& d = p.d;
  TextStore s;
  int error = 0;
  BeginTextStore(&s, p.dir, 0);
  // NUL, 0xff, 0x1a, a lone LF and a final CR would each show a copy that goes by lines or
  // strings. With 7 bytes before 200000 z, the text is 200007 bytes long.
  const std::string bytes = std::string("a\0\xff\x1a\nb\r", 7) + std::string(200000, 'z');
  WriteText(&s.out, bytes);
  ASSERT_TRUE(FinishTextStore(&s, &error));
  FileReplace r;
  ASSERT_TRUE(BeginFileReplace(p.dir, "T", "m", &r));
  ASSERT_TRUE(CopyTextStoreInto(s, &r));
  ASSERT_TRUE(FinishFileReplace(&r));
  ASSERT_TRUE(CommitFileReplace(&r));
  EXPECT_EQ(ReadFile(d.path + "m"), bytes);
}

TEST(RemoveFilesNamed, RemovesEveryLetterCaseAndNothingElse) {
  Place p;
  TempDir& d = p.d;
  for (const char* name : {"PENMARK.$$$", "penmark.$$$", "PenMark.$$$", "PENMARK.$$$x",
                           "00000001.MES"})
    WriteFile(d.path + name, "x");
  // A directory whose name matches but for its case has to stay; only files are removed.
  MakeDir(d.path + "Penmark.$$$");
  RemoveFilesNamed(p.dir, "PENMARK.$$$");
  EXPECT_EQ(Entries(d.path),
            (std::vector<std::string>{"00000001.MES", "PENMARK.$$$x", "Penmark.$$$"}));
}

}  // namespace
