#include "sign/bid_mark.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "core/checksum.h"
#include "core/record.h"

#include "sign/mail_files.h"
#include "sign/pipeline.h"
#include "signing_desk.h"
#include "station.h"

namespace {

// The journal's record of a message file as it is now, with the checksum of
// its bytes (or, as a journal of the build before, without).
std::string RecordOf(const std::string& serial, const std::string& mailDir, const std::string& entry,
                     bool checksum = true) {
  struct stat st;
  EXPECT_EQ(stat((mailDir + entry).c_str(), &st), 0) << entry;
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016llx",
                static_cast<unsigned long long>(ChecksumOf(ReadFile(mailDir + entry))));
  return serial + "\r\nPENMARK.$$$ " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) +
         " " + std::to_string(st.st_size) + " " + (checksum ? std::string(sum) + " " : "") + entry +
         "\r\n";
}

// The host saves |path| anew: a copy (of |bytes|) renamed over it, so
// another file with another inode stands at its name.
void SavedAnew(const std::string& path, const std::string& bytes) {
  WriteFile(path + ".new", bytes);
  ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}

// A record that names a file no longer at its name (the rename did not
// happen: the message there is another file).
std::string StaleRecord(const std::string& serial, const std::string& entry) {
  return serial + "\r\nPENMARK.$$$ 1 2 3 " + entry + "\r\n";
}

// What a run finds of the journal a killed run left: the mark it settles
// on, in PENMARK.BID; and the journal is gone.
TEST(SettleMarkJournal, TheLastRecordWhoseMessageIsInPlaceOrTheOneBefore) {
  struct Case {
    const char* what;
    const char* stored;  // PENMARK.BID, "" for none
    // The journal from the records of messages 1 (in place) and 2 (in place
    // or not); "-" for no journal.
    std::vector<std::string> records;
    std::string tail;  // bytes after the records
    const char* settled;
  };
  SigningDesk probe;
  const Case cases[] = {
      {"no journal", "5", {"-"}, "", "5"},
      {"an empty journal", "5", {}, "", "5"},
      {"the last in place", "5", {"in 6", "in 7"}, "", "7"},
      {"the last not renamed", "5", {"in 6", "stale 7"}, "", "6"},
      {"the last in place, added to by the host since", "5", {"in 6", "grown 7"}, "", "7"},
      {"a lone record not renamed", "5", {"stale 7"}, "", "5"},
      {"a lone record in place", "", {"in 7"}, "", "7"},
      {"a record cut short by the kill", "5", {"in 6", "in 7"}, "8\r\nPENMARK.$$$ 1 2", "7"},
      {"only the start of a record", "5", {"in 6"}, "8\r", "6"},
      {"a record cut short inside its tag", "5", {"in 6"}, "8\r\nPENMA", "6"},
      {"a mark that PENMARK.BID passed already", "9", {"in 6", "in 7"}, "", "9"},
      {"serials compare as text", "10", {"in 6", "in 9"}, "", "9"},
      // The host saved the last message anew after the kill (a copy renamed
      // over it): the same text, or the same and more, is the message signed.
      {"the last saved anew by the host", "5", {"in 6", "saved 7"}, "", "7"},
      {"the last saved anew with a line added", "5", {"in 6", "saved+ 7"}, "", "7"},
      {"another text saved at its name", "5", {"in 6", "other 7"}, "", "6"},
      {"a record of the build before, saved anew", "5", {"in 6", "old-saved 7"}, "", "6"},
      // After the scan began again the last record may have the lower
      // serial: the highest counts.
      {"the highest serial, not the last", "5", {"in 9", "in 7"}, "", "9"},
  };
  for (const Case& c : cases) {
    SigningDesk d;
    const std::string mail = d.signing.paths.mail;
    WriteFile(mail + "00000001.MES", "one");
    WriteFile(mail + "00000002.MES", "two");
    if (*c.stored) WriteFile(d.dir.path + "PENMARK.BID", c.stored);
    std::string journal;
    bool made = true;
    for (size_t i = 0; i < c.records.size(); ++i) {
      const std::string& r = c.records[i];
      const std::string entry = i == 0 && c.records.size() > 1 ? "00000001.MES" : "00000002.MES";
      if (r == "-") made = false;
      else if (r.starts_with("in ")) journal += RecordOf(r.substr(3), mail, entry);
      else if (r.starts_with("grown ")) {
        journal += RecordOf(r.substr(6), mail, entry);
        WriteFile(mail + entry, "two, and a line the host added");
      } else if (r.starts_with("saved")) {
        const std::string serial = r.substr(r.find(' ') + 1);
        journal += RecordOf(serial, mail, entry);
        SavedAnew(mail + entry, r.starts_with("saved+") ? "two, and more" : "two");
      } else if (r.starts_with("other ")) {
        journal += RecordOf(r.substr(6), mail, entry);
        SavedAnew(mail + entry, "owt");
      } else if (r.starts_with("old-saved ")) {
        journal += RecordOf(r.substr(10), mail, entry, false);
        SavedAnew(mail + entry, "two");
      }
      else journal += StaleRecord(r.substr(6), entry);
    }
    if (made) WriteFile(d.dir.path + "PENMARK.JNL", journal + c.tail);
    BidMark mark;
    Failure failure;
    ASSERT_TRUE(LoadBidMark(d.signing.programFolder, &mark, &failure)) << c.what;
    ASSERT_TRUE(SettleMarkJournal(d.signing.programFolder, d.signing.mailFolder, &mark, &failure))
        << c.what << ": " << failure.text;
    EXPECT_EQ(mark.serial, c.settled) << c.what;
    EXPECT_FALSE(mark.pending) << c.what;
    bool exists = false;
    EXPECT_EQ(ReadFile(d.dir.path + "PENMARK.BID", &exists), c.settled) << c.what;
    EXPECT_FALSE(FileThere(d.dir.path + "PENMARK.JNL")) << c.what;
    EXPECT_FALSE(FileThere(d.dir.path + "PENMARK.BI$")) << c.what;
  }
}

TEST(SettleMarkJournal, ADryRunOnlyGoesOnWithTheMark) {
  SigningDesk d;
  WriteFile(d.signing.paths.mail + "00000001.MES", "one");
  WriteFile(d.dir.path + "PENMARK.BID", "5");
  const std::string journal = RecordOf("7", d.signing.paths.mail, "00000001.MES");
  WriteFile(d.dir.path + "PENMARK.JNL", journal);
  Folder program;
  ASSERT_TRUE(OpenFolder(d.dir.path, &program));
  program.preview = true;
  BidMark mark;
  Failure failure;
  ASSERT_TRUE(LoadBidMark(program, &mark, &failure));
  ASSERT_TRUE(SettleMarkJournal(program, d.signing.mailFolder, &mark, &failure)) << failure.text;
  EXPECT_EQ(mark.serial, "7");
  EXPECT_EQ(ReadFile(d.dir.path + "PENMARK.BID"), "5");
  EXPECT_EQ(ReadFile(d.dir.path + "PENMARK.JNL"), journal);
  CloseFolder(&program);
}

// A PENMARK.JNL that no run wrote stops the run before anything is
// changed, and says what to do: a run that took it as it is could move
// the mark past messages it never signed.
TEST(SettleMarkJournal, AJournalThatNoRunWroteStopsTheRunAndChangesNothing) {
  const std::string notRegular =
      "PENMARK.JNL is not a regular file; it is no journal of PENMARK's: move it away, then run "
      "PENMARK again";
  const std::string noJournal = "PENMARK.JNL is no journal of PENMARK's: ";
  const std::string whatToDo = "; move it away, then run PENMARK again";
  const struct {
    const char* what;
    std::function<void(const SigningDesk&)> make;
    std::string said;
  } cases[] = {
      {"a directory", [](const SigningDesk& d) { MakeDir(d.dir.path + "PENMARK.JNL"); }, notRegular},
      {"a link to nothing",
       [](const SigningDesk& d) {
         ASSERT_EQ(symlink("nowhere", (d.dir.path + "PENMARK.JNL").c_str()), 0);
       },
       notRegular},
      {"a link to a journal",
       [](const SigningDesk& d) {
         WriteFile(d.dir.path + "elsewhere", RecordOf("9", d.signing.paths.mail, "00000001.MES"));
         ASSERT_EQ(symlink("elsewhere", (d.dir.path + "PENMARK.JNL").c_str()), 0);
       },
       notRegular},
      {"a FIFO",
       [](const SigningDesk& d) { ASSERT_EQ(mkfifo((d.dir.path + "PENMARK.JNL").c_str(), 0600), 0); },
       notRegular},
      {"a name that leaves the mail directory",
       [](const SigningDesk& d) {
         WriteFile(d.dir.path + "PENMARK.JNL", "9\r\nPENMARK.$$$ 1 2 3 ../00000001.MES\r\n");
       },
       noJournal + "record 1 names '../00000001.MES', which is no message file" + whatToDo},
      {"a serial that is not its message's",
       [](const SigningDesk& d) {
         WriteFile(d.dir.path + "PENMARK.JNL", RecordOf("9", d.signing.paths.mail, "00000001.MES"));
       },
       noJournal + "record 1 gives 00000001.MES a serial that QUAYNET.DMS does not" + whatToDo},
      {"a line of something else between records",
       [](const SigningDesk& d) {
         WriteFile(d.dir.path + "PENMARK.JNL",
                   RecordOf("6", d.signing.paths.mail, "00000001.MES") + "anything\r\n" +
                       RecordOf("6", d.signing.paths.mail, "00000001.MES"));
       },
       noJournal + "record 2 is not one that a run writes" + whatToDo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SigningDesk d;
    WriteFile(d.signing.paths.mail + "00000001.MES", "one");
    WriteFile(d.dir.path + "PENMARK.BID", "5");
    unsigned char raw[kDirectoryRecordSize];
    EncodeDirectoryRecord(MakeRecord(1, "AB1CD", "6-AB1CD"), raw);
    WriteFile(d.dir.path + "QUAYNET.DMS", std::string(reinterpret_cast<char*>(raw), sizeof raw));
    c.make(d);
    const auto before = Listing(d.dir.path);
    BidMark mark;
    Failure failure;
    ASSERT_TRUE(LoadBidMark(d.signing.programFolder, &mark, &failure));
    EXPECT_FALSE(SettleMarkJournal(d.signing.programFolder, d.signing.mailFolder, &mark, &failure));
    EXPECT_EQ(failure.text, c.said);
    EXPECT_EQ(Listing(d.dir.path), before);
  }
}

// Past 64 KiB of records the journal is emptied, PENMARK.BID taking the
// mark first: a long run's journal stays short, and a run that finds it
// reads little.
TEST(MarkJournal, IsEmptiedOnceItGrowsPastItsBound) {
  SigningDesk d;
  WriteFile(d.dir.path + "PENMARK.BID", "0");
  Failure failure;
  ASSERT_TRUE(LoadBidMark(d.signing.programFolder, &d.signing.mark, &failure));
  size_t longest = 0;
  std::string midRun;
  for (int n = 1; n <= 2000; ++n) {
    WriteFile(d.signing.paths.mail + MessageFileName(n), "Text\r\n");
    d.signing.record = MakeRecord(n, "AB1CD", std::to_string(100000 + n) + "-AB1CD");
    ASSERT_EQ(SignMessage(&d.signing, n, "AB1CD"), SignResult::kDone) << n;
    longest = std::max(longest, ReadFile(d.dir.path + "PENMARK.JNL").size());
    if (midRun.empty() && ReadFile(d.dir.path + "PENMARK.BID") != "0")
      midRun = ReadFile(d.dir.path + "PENMARK.BID");
  }
  EXPECT_LE(longest, 64u * 1024 + 100);
  EXPECT_GT(longest, 60u * 1024);
  // PENMARK.BID took the mark of the message that filled the journal.
  ASSERT_FALSE(midRun.empty());
  EXPECT_LT(midRun, "102000");
  EXPECT_TRUE(FinishMarks(&d.signing));
  EXPECT_EQ(ReadFile(d.dir.path + "PENMARK.BID"), "102000");
  EXPECT_FALSE(FileThere(d.dir.path + "PENMARK.JNL"));
}

}  // namespace
