#include "sign/bid_mark.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "sign/mail_files.h"
#include "sign/pipeline.h"
#include "signing_desk.h"
#include "station.h"

namespace {

// The journal's record of a message file as it is now.
std::string RecordOf(const std::string& serial, const std::string& mailDir, const std::string& entry) {
  struct stat st;
  EXPECT_EQ(stat((mailDir + entry).c_str(), &st), 0) << entry;
  return serial + "\r\nPENMARK.$$$ " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) +
         " " + std::to_string(st.st_size) + " " + entry + "\r\n";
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
      {"a mark that PENMARK.BID passed already", "9", {"in 6", "in 7"}, "", "9"},
      {"serials compare as text", "10", {"in 6", "in 9"}, "", "9"},
  };
  for (const Case& c : cases) {
    SigningDesk d;
    const std::string mail = d.signing.mailDir;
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
      }
      else journal += StaleRecord(r.substr(6), entry);
    }
    if (made) WriteFile(d.dir.path + "PENMARK.JNL", journal + c.tail);
    BidMark mark;
    Failure failure;
    ASSERT_TRUE(LoadBidMark(d.signing.program, &mark, &failure)) << c.what;
    ASSERT_TRUE(SettleMarkJournal(d.signing.program, d.signing.mail, &mark, &failure))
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
  WriteFile(d.signing.mailDir + "00000001.MES", "one");
  WriteFile(d.dir.path + "PENMARK.BID", "5");
  const std::string journal = RecordOf("7", d.signing.mailDir, "00000001.MES");
  WriteFile(d.dir.path + "PENMARK.JNL", journal);
  DirHandle program;
  ASSERT_TRUE(OpenDirHandle(d.dir.path, &program));
  program.preview = true;
  BidMark mark;
  Failure failure;
  ASSERT_TRUE(LoadBidMark(program, &mark, &failure));
  ASSERT_TRUE(SettleMarkJournal(program, d.signing.mail, &mark, &failure)) << failure.text;
  EXPECT_EQ(mark.serial, "7");
  EXPECT_EQ(ReadFile(d.dir.path + "PENMARK.BID"), "5");
  EXPECT_EQ(ReadFile(d.dir.path + "PENMARK.JNL"), journal);
  CloseDirHandle(&program);
}

TEST(SettleMarkJournal, AJournalThatCannotBeReadStopsTheRun) {
  SigningDesk d;
  MakeDir(d.dir.path + "PENMARK.JNL");
  BidMark mark;
  Failure failure;
  EXPECT_FALSE(SettleMarkJournal(d.signing.program, d.signing.mail, &mark, &failure));
  EXPECT_EQ(failure.text, "PENMARK.JNL could not be read: not a regular file");
}

// Past 64 KiB of records the journal is emptied, PENMARK.BID taking the
// mark first: a long run's journal stays short, and a run that finds it
// reads little.
TEST(MarkJournal, IsEmptiedOnceItGrowsPastItsBound) {
  SigningDesk d;
  WriteFile(d.dir.path + "PENMARK.BID", "0");
  Failure failure;
  ASSERT_TRUE(LoadBidMark(d.signing.program, &d.signing.mark, &failure));
  size_t longest = 0;
  std::string midRun;
  for (int n = 1; n <= 2000; ++n) {
    WriteFile(d.signing.mailDir + MessageFileName(n), "Text\r\n");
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
