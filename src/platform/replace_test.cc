#include "platform/replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "temp_dir.h"

namespace {

std::string ReadAll(TextReader* r) {
  std::string text, line;
  while (!TextAtEnd(r)) {
    ReadTextLine(r, &line);
    text += line + "|";
  }
  return text;
}

TEST(ScratchFile, HoldsTextWithoutEverHavingAName) {
  TempDir d;
  for (bool byName : {false, true}) {
    ScratchFile s;
    std::string err;
    ASSERT_TRUE(byName ? CreateScratchFileByName(d.path, "PENMARK.$$$", &s, &err)
                       : CreateScratchFile(d.path, &s, &err))
        << err;
    WriteTextLine(&s.out, "one");
    WriteTextLine(&s.out, std::string("t\0o\xff", 4));
    EXPECT_TRUE(Entries(d.path).empty());
    ASSERT_TRUE(FinishScratchFile(&s, &err)) << err;
    // Read twice: each reader starts at the beginning.
    for (int pass = 0; pass < 2; ++pass) {
      TextReader r;
      ASSERT_TRUE(ReadScratchFile(s, &r, &err)) << err;
      EXPECT_EQ(ReadAll(&r), std::string("one|t\0o\xff|", 9));
    }
    EXPECT_TRUE(Entries(d.path).empty());
  }
}

TEST(ScratchFile, ByNameIsExclusive) {
  TempDir d;
  WriteFile(d.path + "PENMARK.$$$", "not ours");
  ScratchFile s;
  std::string err;
  EXPECT_FALSE(CreateScratchFileByName(d.path, "PENMARK.$$$", &s, &err));
  EXPECT_EQ(err, ErrorText(EEXIST));
  EXPECT_EQ(ReadFile(d.path + "PENMARK.$$$"), "not ours");
}

TEST(ScratchFile, MissingDirectoryIsAnError) {
  TempDir d;
  ScratchFile s;
  std::string err;
  EXPECT_FALSE(CreateScratchFile(d.path + "nowhere/", &s, &err));
  EXPECT_EQ(err, ErrorText(ENOENT));
}

TEST(FileReplace, RenamesOverTheFileAndKeepsItsPermissions) {
  TempDir d;
  WriteFile(d.path + "msg.mes", "old");
  ASSERT_EQ(chmod((d.path + "msg.mes").c_str(), 0600), 0);
  FileReplace r;
  std::string err;
  ASSERT_TRUE(BeginFileReplace(d.path + "PENMARK.$$$", d.path + "msg.mes", &r, &err)) << err;
  WriteTextLine(&r.out, "new");
  EXPECT_EQ(ReadFile(d.path + "msg.mes"), "old");
  ASSERT_TRUE(FinishFileReplace(&r, &err)) << err;
  EXPECT_EQ(ReadFile(d.path + "msg.mes"), "old");  // nothing changes before the rename
  ASSERT_TRUE(CommitFileReplace(&r, &err)) << err;
  EXPECT_EQ(ReadFile(d.path + "msg.mes"), "new\r\n");
  EXPECT_EQ(Entries(d.path), std::vector<std::string>{"msg.mes"});
  struct stat st;
  ASSERT_EQ(stat((d.path + "msg.mes").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileReplace, TemporaryFileIsCreatedExclusively) {
  TempDir d;
  WriteFile(d.path + "PENMARK.$$$", "left by someone");
  FileReplace r;
  std::string err;
  EXPECT_FALSE(BeginFileReplace(d.path + "PENMARK.$$$", d.path + "m", &r, &err));
  EXPECT_EQ(err, ErrorText(EEXIST));
  AbandonFileReplace(&r);
  EXPECT_EQ(ReadFile(d.path + "PENMARK.$$$"), "left by someone");
}

TEST(FileReplace, FailedWriteKeepsTheOldTextAndRemovesTheTemporaryFile) {
  TempDir d;
  WriteFile(d.path + "m", "old");
  FileReplace r;
  std::string err;
  ASSERT_TRUE(BeginFileReplace(d.path + "T", d.path + "m", &r, &err));
  WriteText(&r.out, "new");
  // The descriptor goes away under the writer: the flush fails.
  close(r.out.fd);
  EXPECT_FALSE(FinishFileReplace(&r, &err));
  EXPECT_EQ(err, ErrorText(EBADF));
  EXPECT_FALSE(r.ready);
  EXPECT_FALSE(CommitFileReplace(&r, &err));
  EXPECT_EQ(ReadFile(d.path + "m"), "old");
  EXPECT_EQ(Entries(d.path), std::vector<std::string>{"m"});
}

TEST(FileReplace, FailedRenameRemovesTheTemporaryFile) {
  TempDir d;
  MakeDir(d.path + "target");
  WriteFile(d.path + "target/inside", "x");
  FileReplace r;
  std::string err;
  ASSERT_TRUE(BeginFileReplace(d.path + "T", d.path + "target", &r, &err));
  WriteText(&r.out, "new");
  ASSERT_TRUE(FinishFileReplace(&r, &err));
  EXPECT_FALSE(CommitFileReplace(&r, &err));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(Entries(d.path), std::vector<std::string>{"target"});
  EXPECT_EQ(ReadFile(d.path + "target/inside"), "x");
}

TEST(FileReplace, AbandonedOrDestroyedLeavesNothingBehind) {
  TempDir d;
  std::string err;
  {
    FileReplace r;
    ASSERT_TRUE(BeginFileReplace(d.path + "T", d.path + "m", &r, &err));
    WriteText(&r.out, "x");
    ASSERT_TRUE(FinishFileReplace(&r, &err));
  }
  EXPECT_TRUE(Entries(d.path).empty());
}

TEST(FileReplace, PairRenamesBothOrNeitherWhenTheFirstFails) {
  TempDir d;
  MakeDir(d.path + "MAIL");
  WriteFile(d.path + "MAIL/m", "old m");
  WriteFile(d.path + "B", "old b");
  std::string err;
  bool renamed = false;
  {
    FileReplace a, b;
    ASSERT_TRUE(BeginFileReplace(d.path + "MAIL/T", d.path + "MAIL/m", &a, &err));
    ASSERT_TRUE(BeginFileReplace(d.path + "T2", d.path + "B", &b, &err));
    WriteText(&a.out, "new m");
    WriteText(&b.out, "new b");
    ASSERT_TRUE(FinishFileReplace(&a, &err));
    ASSERT_TRUE(FinishFileReplace(&b, &err));
    EXPECT_TRUE(CommitFileReplacePair(&a, &b, &renamed, &err)) << err;
  }
  EXPECT_TRUE(renamed);
  EXPECT_EQ(ReadFile(d.path + "MAIL/m"), "new m");
  EXPECT_EQ(ReadFile(d.path + "B"), "new b");
  EXPECT_EQ(Entries(d.path + "MAIL"), std::vector<std::string>{"m"});

  // The first cannot be renamed (its target is now a directory that holds
  // something): the second, a mark, must not get ahead of it.
  {
    FileReplace a, b;
    ASSERT_TRUE(BeginFileReplace(d.path + "MAIL/T", d.path + "MAIL/m", &a, &err));
    ASSERT_TRUE(BeginFileReplace(d.path + "T2", d.path + "B", &b, &err));
    WriteText(&b.out, "newer b");
    ASSERT_TRUE(FinishFileReplace(&a, &err));
    ASSERT_TRUE(FinishFileReplace(&b, &err));
    unlink((d.path + "MAIL/m").c_str());
    MakeDir(d.path + "MAIL/m");
    WriteFile(d.path + "MAIL/m/x", "");
    EXPECT_FALSE(CommitFileReplacePair(&a, &b, &renamed, &err));
    EXPECT_FALSE(renamed);
  }
  EXPECT_EQ(ReadFile(d.path + "B"), "new b");
  EXPECT_EQ(Entries(d.path), (std::vector<std::string>{"B", "MAIL"}));
  EXPECT_EQ(Entries(d.path + "MAIL"), std::vector<std::string>{"m"});
}

TEST(FileReplace, RequiredModeBitsAreAdded) {
  TempDir d;
  WriteFile(d.path + "B", "old");
  chmod((d.path + "B").c_str(), 0);
  FileReplace r;
  std::string err;
  ASSERT_TRUE(BeginFileReplace(d.path + "T", d.path + "B", &r, &err, 0600));
  ASSERT_TRUE(FinishFileReplace(&r, &err));
  ASSERT_TRUE(CommitFileReplace(&r, &err));
  struct stat st;
  ASSERT_EQ(stat((d.path + "B").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(FileReplace, CopiesScratchTextByteForByte) {
  TempDir d;
  ScratchFile s;
  std::string err;
  ASSERT_TRUE(CreateScratchFile(d.path, &s, &err));
  const std::string bytes = std::string("a\0\xff\x1a\nb\r", 7) + std::string(200000, 'z');
  WriteText(&s.out, bytes);
  ASSERT_TRUE(FinishScratchFile(&s, &err));
  FileReplace r;
  ASSERT_TRUE(BeginFileReplace(d.path + "T", d.path + "m", &r, &err));
  ASSERT_TRUE(CopyScratchInto(s, &r, &err));
  ASSERT_TRUE(FinishFileReplace(&r, &err));
  ASSERT_TRUE(CommitFileReplace(&r, &err));
  EXPECT_EQ(ReadFile(d.path + "m"), bytes);
}

TEST(RemoveFilesNamed, RemovesEveryLetterCaseAndNothingElse) {
  TempDir d;
  for (const char* name : {"PENMARK.$$$", "penmark.$$$", "PenMark.$$$", "PENMARK.$$$x",
                           "00000001.MES"})
    WriteFile(d.path + name, "x");
  MakeDir(d.path + "Penmark.$$$");
  RemoveFilesNamed(d.path, "PENMARK.$$$");
  EXPECT_EQ(Entries(d.path),
            (std::vector<std::string>{"00000001.MES", "PENMARK.$$$x", "Penmark.$$$"}));
}

}  // namespace
