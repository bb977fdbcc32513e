/*
 * Runs SignMessage end to end on real files in a temporary station and checks what each call
 * leaves behind: the message bytes, the log, the error output, the signed count and the BID mark.
 * A fixture holds one SigningState per desk, so successive calls share the mark and the templates
 * already read, as they would within one run. The mark moves in memory from call to call and
 * reaches PENMARK.BID only when FinishMarks runs, which the fixture's Bid() does. A test that
 * needs the file as it stands in mid-run therefore reads it directly. The remaining tests cover
 * message file names, the comparison of marks with serials, and the removal of leftover temporary
 * files.
 */
#include "sign/pipeline.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <vector>

#include "platform/folder.h"
#include "platform/replace.h"
#include "sign/mail_files.h"
#include "signing_desk.h"
#include "station.h"

namespace {

const std::string kRule = std::string(18, '\xC4') + "  END OF ORIGINAL MESSAGE  " +
                          std::string(18, '\xC4');

// Whole calls of SignMessage, with the station's files at hand.
struct Desk : SigningDesk {
  // Writes into the program folder, where templates and the mark live; PutMessage writes into the
  // mail folder. The name is used exactly as given, so a test can choose its letter case.
  void Put(const std::string& name, const std::string& bytes) { WriteFile(dir.path + name, bytes); }
  void PutMessage(int32_t n, const std::string& bytes) {
    WriteFile(signing.paths.mail + MessageFileName(n), bytes);
  }
  // Pass |exists| where an empty file must be told from a missing one, since the returned text is
  // empty for an empty file too.
  std::string Message(int32_t n, bool* exists = nullptr) {
    return ReadFile(signing.paths.mail + MessageFileName(n), exists);
  }
  // PENMARK.BID as the end of the run leaves it.
  std::string Bid(bool* exists = nullptr) {
    // This changes state: a pending mark is written and the journal goes. Call it after all checks
    // that depend on either.
    EXPECT_TRUE(FinishMarks(&signing));
    return ReadFile(dir.path + "PENMARK.BID", exists);
  }
  // PENMARK.BID as a run finds it when it starts.
  void PutBid(const std::string& bytes, const std::string& name = "PENMARK.BID") {
    Put(name, bytes);
    // Writing the file is not enough, because SignMessage compares against signing.mark in memory;
    // without the load, the bytes just written would have no effect on the next call.
    Failure failure;
    EXPECT_TRUE(LoadBidMark(signing.programFolder, &signing.mark, &failure)) << failure.text;
  }
  SignResult Sign(const DirectoryRecord& r, const std::string& callsign = "AB1CD") {
    signing.record = r;
    // The files were created a moment ago, and creating one also updates its directory's
    // modification time. Without setting the times back before each call, a missing message would
    // count as one the host may still write, and the call would wait for it and end the scan
    // instead of reporting it.
    HostWroteLongAgo(dir.path);  // no file is waited for
    SignResult result = SignMessage(&signing, r.number, callsign);
    // Whatever happened, no temporary file is left.
    std::string mail;
    int error = 0;
    // Resolved rather than used as it stands, because one test renames the folder to lower case
    // while signing.paths.mail keeps its old spelling.
    EXPECT_TRUE(ResolvePath(signing.paths.mail, &mail, &error));
    for (const std::string& name : Entries(mail))
      EXPECT_EQ(name.find("PENMARK"), std::string::npos) << name;
    EXPECT_FALSE(FileThere(dir.path + "PENMARK.BI$"));
    return result;
  }
  void Templates() {
    Put("AB1CD.HDR", "Header\r\n");
    Put("AB1CD.SIG", "Signature\r\n");
  }
};

// The default gives the serial "100", which is what Bid() returns in tests that do not choose a
// BID themselves.
DirectoryRecord Rec(int32_t n, const std::string& bid = "100-AB1CD") {
  return MakeRecord(n, "AB1CD", bid);
}

TEST(MessageFileName, EveryThirtyTwoBitNumber) {
  // Names are padded with zeros to eight digits and grow beyond that, so 123456789 has nine. The
  // sign is dropped, so 5 and -5 share 00000005.MES. INT32_MIN needs care: its value without the
  // sign, 2147483648, does not fit in an int32_t.
  const std::pair<int32_t, const char*> cases[] = {
      {1234, "00001234.MES"},      {5, "00000005.MES"},
      {0, "00000000.MES"},         {70000, "00070000.MES"},
      {12345678, "12345678.MES"},  {123456789, "123456789.MES"},
      {INT32_MAX, "2147483647.MES"},
      // Below zero: the value without its sign.
      {-1, "00000001.MES"},        {-5, "00000005.MES"},
      {-123456789, "123456789.MES"}, {INT32_MIN, "2147483648.MES"},
  };
  for (const auto& [number, name] : cases) EXPECT_EQ(MessageFileName(number), name) << number;
}

// A serial is handled when the stored mark is equal or greater as a byte string, not as a number.
// "99" covers "100" because '9' is above '1' in the first byte, while "123" does not cover "1234"
// because a prefix sorts before the longer string.
TEST(MarkCoversSerial, ByteWiseComparison) {
  struct Case {
    std::string stored, serial;
    bool handled;
  } cases[] = {
      {"345", "345", true},  {"345", "346", false}, {"99", "100", true},
      {"123", "1234", false}, {"1234", "123", true}, {"", "", true},
      {"5", "", true},        {"", "1", false},
      {"\xFF", "9", true},     // bytes compare as unsigned values
      {"9", "\xFF", false},   {"A", "a", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MarkCoversSerial(c.stored, c.serial), c.handled) << c.stored << " " << c.serial;
}

TEST(SignMessage, SignsAndWritesTheBareSerial) {
  Desk d;
  d.Templates();
  d.PutMessage(42, DosLines({"", "Hello", "Bye"}));
  EXPECT_EQ(d.Sign(Rec(42, "12345-AB1CD")), SignResult::kDone);
  // The header goes in below the leading blank line, not above it, and the signature goes between
  // the text and the version line.
  EXPECT_EQ(d.Message(42),
            DosLines({"", "Header", "Hello", "Bye", "Signature", "* PENMARK v 2.5"}));
  EXPECT_EQ(d.Out(), "Signing message #42 using call AB1CD....Signed.\n");
  EXPECT_EQ(d.m.err, "");
  EXPECT_EQ(d.signing.signedCount, 1);
  EXPECT_EQ(d.Bid(), "12345");
  EXPECT_EQ(Entries(d.signing.paths.mail), std::vector<std::string>{"00000042.MES"});
}

// The serial is the part of the BID before the dash. "AB1CD" has no dash, so its serial is empty
// and every stored mark covers it, even an empty file. "35\r9" is read as "35", which sorts before
// "35\x01", so that message is signed; "35\n" keeps its line feed, and 0x0A is above 0x01, so that
// one is passed over.
TEST(SignMessage, StoredMarkDecides) {
  struct Case {
    std::string stored;  // PENMARK.BID's bytes
    std::string bid;
    bool signs;
  } cases[] = {
      {"345", "345-AB1CD", false}, {"345", "346-AB1CD", true}, {"99", "100-AB1CD", false},
      {"123", "1234-AB1CD", true}, {"", "AB1CD", false},       {"5", "AB1CD", false},
      // The mark ends at a carriage return or a Ctrl-Z; a line feed is an
      // ordinary byte.
      {"35\r9", "35\x01-AB1CD", true},
      {"35\x1A", "35\x01-AB1CD", true},
      {"35\n", "35\x01-AB1CD", false},
  };
  for (const Case& c : cases) {
    Desk d;
    d.PutBid(c.stored);
    d.PutMessage(1, "Text");
    d.Sign(Rec(1, c.bid));
    EXPECT_EQ(d.signing.signedCount, c.signs ? 1 : 0) << c.stored << " " << c.bid;
    EXPECT_EQ(d.Message(1) != "Text", c.signs) << c.stored;
    EXPECT_EQ(d.Out().empty(), !c.signs) << c.stored;
    // A message passed over as handled leaves the file byte for byte as it was, including anything
    // behind the carriage return or Ctrl-Z where the mark ends.
    EXPECT_EQ(d.Bid(), c.signs ? BidSerial(d.signing.record) : c.stored) << c.stored;
  }
}

TEST(SignMessage, SecondCallForTheSameRecordDoesNothing) {
  Desk d;
  d.PutMessage(7, "Text");
  d.Sign(Rec(7));
  const std::string once = d.Message(7), log = d.Out();
  d.Sign(Rec(7));
  EXPECT_EQ(d.Message(7), once);
  EXPECT_EQ(d.Out(), log);
  EXPECT_EQ(d.signing.signedCount, 1);
  // An empty serial too: its mark is an empty file, and equal counts as handled.
  Desk e;
  e.PutMessage(8, "Text");
  // Signed this first time because no mark exists yet: a missing PENMARK.BID covers nothing,
  // whereas an empty one covers the empty serial. That is why the mark must be written even when
  // it has no bytes.
  e.Sign(Rec(8, "NODASH"));
  bool exists = false;
  EXPECT_EQ(e.Bid(&exists), "");
  EXPECT_TRUE(exists);
  e.Sign(Rec(8, "NODASH"));
  EXPECT_EQ(e.signing.signedCount, 1);
}

TEST(SignMessage, ExcludedRecordIsNotTouched) {
  Desk d;
  d.PutBid("1");
  d.PutMessage(3, "Text");
  // Serial 5 is above the stored 1, so the mark does not explain the silence; the last argument
  // does. Status 'N' with "WW" would otherwise set forwardPending, so an excluded record must be
  // turned away before that is decided, and it does not move the mark either.
  DirectoryRecord r = MakeRecord(3, "AB1CD", "5-AB1CD", 'N', "ALL", "WW", "s", 0x01);
  d.Sign(r);
  EXPECT_EQ(d.Message(3), "Text");
  EXPECT_EQ(d.Bid(), "1");
  EXPECT_EQ(d.Out() + d.m.err, "");
  EXPECT_FALSE(d.signing.forwardPending);
}

// A forward becomes pending for status 'N' with a non-empty atBbs, whether or not the message is
// then signed. The ACK skip needs the upper-case prefix with its colon: "ACK" alone and
// "ack:lower" are signed.
TEST(SignMessage, ForwardPendingAndAckSubjects) {
  struct Case {
    char status;
    std::string atBbs, subject;
    bool pending, signs;
  } cases[] = {
      {'N', "WW", "ACK:got it", true, false}, {'H', "WW", "Test", false, true},
      {'N', "", "Test", false, true},         {'N', "WW", "ack:lower", true, true},
      {'N', "WW", "ACK", true, true},
  };
  for (const Case& c : cases) {
    Desk d;
    d.PutMessage(5, "Text");
    d.Sign(MakeRecord(5, "AB1CD", "9-AB1CD", c.status, "ALL", c.atBbs, c.subject));
    EXPECT_EQ(d.signing.forwardPending, c.pending) << c.subject;
    EXPECT_EQ(d.signing.signedCount, c.signs ? 1 : 0) << c.subject;
    EXPECT_EQ(d.Bid(), "9");
    if (!c.signs) {
      EXPECT_EQ(d.Out(), "Skipping ACK-message #5.\n");
      EXPECT_EQ(d.Message(5), "Text");
    }
  }
}

TEST(SignMessage, MissingMessageFile) {
  Desk d;
  d.Sign(Rec(5, "77-AB1CD"));
  EXPECT_EQ(d.Out(), "");
  EXPECT_EQ(d.m.err, "Error! File not found ! (" + d.signing.paths.mail + "00000005.MES)\n");
  // The missing message is marked all the same, so a later run does not report it again.
  EXPECT_EQ(d.Bid(), "77");
  EXPECT_TRUE(Entries(d.signing.paths.mail).empty());
}

TEST(SignMessage, TheMarkReachesPenmarkBidAtTheEndAndASignedMessageNamesItInTheJournal) {
  Desk d;
  d.PutBid("1");
  d.Sign(Rec(5, "2-AB1CD"));  // not there
  d.Sign(MakeRecord(6, "AB1CD", "3-AB1CD", 'N', "ALL", "", "ACK:x"));
  // Two calls have moved the mark to 3, but only in memory; the file still holds what the run
  // started with.
  EXPECT_EQ(ReadFile(d.dir.path + "PENMARK.BID"), "1");
  EXPECT_TRUE(d.signing.mark.pending);
  EXPECT_EQ(d.signing.mark.serial, "3");
  EXPECT_FALSE(FileThere(d.dir.path + "PENMARK.JNL"));  // no message changed
  // The same record a second time is handled already.
  d.Sign(Rec(5, "2-AB1CD"));
  // Serial 2 is below the mark 3 held in memory, so the third call stops at the mark test and the
  // error line stands there once, not twice.
  EXPECT_EQ(d.m.err, "Error! File not found ! (" + d.signing.paths.mail + "00000005.MES)\n");
  // A signed message's mark goes to the journal before the message is
  // renamed, with the message file it goes with.
  d.PutMessage(7, "Text");
  d.Sign(Rec(7, "4-AB1CD"));
  EXPECT_EQ(ReadFile(d.dir.path + "PENMARK.BID"), "1");
  const std::string journal = ReadFile(d.dir.path + "PENMARK.JNL");
  // The record starts with the new mark on its own line, followed by the temporary name and, at
  // its end, the message file's name, so that mark and message can be matched after a kill between
  // the rename and the end of the run.
  EXPECT_TRUE(journal.starts_with("4\r\nPENMARK.$$$ ")) << journal;
  EXPECT_TRUE(journal.ends_with(" 00000007.MES\r\n")) << journal;
  // Marking a message without replacing it moves only the mark in memory to 5. The journal still
  // says 4, because it describes the last replacement.
  d.Sign(Rec(8, "5-AB1CD"));  // not there: no record
  EXPECT_EQ(ReadFile(d.dir.path + "PENMARK.JNL"), journal);
  // The end of the run writes the mark; the journal has done its work.
  EXPECT_EQ(d.Bid(), "5");
  EXPECT_FALSE(d.signing.mark.pending);
  EXPECT_FALSE(FileThere(d.dir.path + "PENMARK.JNL"));
}

TEST(SignMessage, FilesAreUsedUnderTheNamesTheyHave) {
  Desk d;
  // Only the folder on disk changes its name; signing.paths.mail is left alone, so the call has to
  // find the folder, the message, the mark and the template without regard to case.
  std::filesystem::rename(d.dir.path + "MAIL", d.dir.path + "mail");
  WriteFile(d.dir.path + "mail/00000005.mes", "Text");
  d.PutBid("1", "penmark.bid");
  d.Put("ab1cd.sig", "sig\r\n");
  d.Sign(Rec(5, "2-AB1CD"));
  EXPECT_EQ(ReadFile(d.dir.path + "mail/00000005.mes"), DosLines({"Text", "sig", "* PENMARK v 2.5"}));
  EXPECT_EQ(Entries(d.dir.path + "mail"), std::vector<std::string>{"00000005.mes"});
  EXPECT_TRUE(FinishMarks(&d.signing));
  EXPECT_EQ(ReadFile(d.dir.path + "penmark.bid"), "2");
  // The new bytes must land under the existing spelling. On a case-sensitive file system a second
  // file in upper case would leave two marks side by side.
  EXPECT_FALSE(FileThere(d.dir.path + "PENMARK.BID"));
}

TEST(SignMessage, HostLineRemovedThenSigned) {
  Desk d;
  d.Templates();
  // Only the host line itself is taken out; the blank line under it stays and becomes the leading
  // blank line that the header goes below.
  d.PutMessage(42, DosLines({"#QNT 1234 ABC", "", "Hello", "Bye"}));
  d.Sign(Rec(42));
  EXPECT_EQ(d.Message(42),
            DosLines({"", "Header", "Hello", "Bye", "Signature", "* PENMARK v 2.5"}));
  // "Removed." and "Signed." stand in the same column.
  EXPECT_EQ(d.Out(),
            "Removing QUAYNET line in message #42....Removed.\n"
            "Signing message #42 using call AB1CD....Signed.\n");
}

TEST(SignMessage, KeepLineLeavesTheHostLineInTheBody) {
  Desk d;
  d.signing.options.removeHostLine = false;
  // With no copy line and no templates there is nothing to add, so the signed text equals the text
  // read, and the call still logs "Signed."
  d.signing.options.copyLine = false;
  d.PutMessage(1, DosLines({"#QNT 1234 ABC", "", "Hello"}));
  d.Sign(Rec(1));
  EXPECT_EQ(d.Message(1), DosLines({"#QNT 1234 ABC", "", "Hello"}));
  EXPECT_EQ(d.Out(), "Signing message #1 using call AB1CD...Signed.\n");
}

TEST(SignMessage, OriginalLineGivesTheRule) {
  Desk d;
  d.signing.options.copyLine = false;
  // The host line is found below an "Original from" line as well, and that line must still be
  // remembered after the removal, because it is what brings the rule at the end of the text.
  d.PutMessage(1, DosLines({"Original from AB1CD", "", "#QNT x", "", "Body"}));
  d.Sign(Rec(1));
  EXPECT_EQ(d.Message(1), DosLines({"Original from AB1CD", "", "Body", "", kRule, ""}));
}

TEST(SignMessage, SkipDirective) {
  // The directive is looked for below the host line even when that line stays. Its own line is
  // removed in both cases, and the blank line above it goes only when it has become the first line
  // of the message.
  for (bool removeHostLine : {true, false}) {
    Desk d;
    d.signing.options.removeHostLine = removeHostLine;
    d.PutMessage(5, DosLines({"#QNT 7 X", "", "/SKIP", "Body"}));
    d.Sign(Rec(5, "3-AB1CD"));
    if (removeHostLine) {
      EXPECT_EQ(d.Message(5), DosLines({"Body"}));
      EXPECT_EQ(d.Out(),
                "Removing QUAYNET line in message #5....Removed.\n"
                "Skipping message #5...(/SKIP in message)\n");
    } else {
      // Here the file is rewritten to drop "/SKIP" although the message counts as unsigned; the
      // mark moves on as for a signed one.
      EXPECT_EQ(d.Message(5), DosLines({"#QNT 7 X", "", "Body"}));
      EXPECT_EQ(d.Out(), "Skipping message #5...(/SKIP in message)\n");
    }
    EXPECT_EQ(d.signing.signedCount, 0);
    EXPECT_EQ(d.Bid(), "3");
  }
}

TEST(SignMessage, FileDirectiveSignsWithTheNamedFiles) {
  Desk d;
  // One of the two files is enough. It is found in lower case although the log shows the name in
  // capitals, and the directive is recognised below an "Original from" line.
  d.Put("contest.hdr", "Contest\r\n");
  d.PutMessage(5, DosLines({"", "Original from AB1CD", "", "/FILE contest", "Text"}));
  d.Sign(Rec(5));
  EXPECT_EQ(d.Message(5), DosLines({"", "Contest", "Original from AB1CD", "", "Text", "", kRule,
                                    "", "* PENMARK v 2.5"}));
  EXPECT_EQ(d.Out(), "Signing message #5 using file(s) 'CONTEST'...Signed.\n");
}

TEST(SignMessage, FileDirectiveWinsOverNosignAnd7Plus) {
  // PlanDirective asks the station's rules only when the message has no directive. With 0x80 both
  // the 7+ skip and the NOSIGN entry would stop this message; with 0x00 the NOSIGN entry alone
  // would.
  for (uint8_t flags : {0x80, 0x00}) {
    Desk d;
    d.signing.options.skip7Plus = true;
    d.signing.options.noSign[0] = {"XY9Z", ""};
    d.signing.options.noSignCount = 1;
    d.Put("my.sig", "mine\r\n");
    d.PutMessage(5, DosLines({"/file my", "Text"}));
    d.Sign(MakeRecord(5, "AB1CD", "1-AB1CD", 'N', "XY9Z", "", "s", flags));
    EXPECT_EQ(d.Message(5), DosLines({"Text", "mine", "* PENMARK v 2.5"}));
    EXPECT_EQ(d.signing.signedCount, 1);
  }
}

TEST(SignMessage, FileDirectiveWithoutFilesAbortsTheRun) {
  for (bool hostLine : {true, false}) {
    Desk d;
    d.PutBid("1");
    const std::string before =
        hostLine ? DosLines({"#QNT x", "", "/Files follow", "Text"}) : DosLines({"/Files follow", "Text"});
    d.PutMessage(5, before);
    // Directive and name are accepted in mixed case, and "/Files" works like "/FILE": "follow"
    // leads to FOLLOW.HDR and FOLLOW.SIG.
    EXPECT_EQ(d.Sign(MakeRecord(5, "AB1CD", "2-AB1CD", 'N', "ALL", "WW")), SignResult::kEndRun);
    // The host line's removal stands; nothing else changed.
    EXPECT_EQ(d.Message(5), hostLine ? DosLines({"", "/Files follow", "Text"}) : before);
    // The mark stays at 1, so the next run meets the same message again and can sign it once one
    // of the files exists.
    EXPECT_EQ(d.Bid(), "1");
    EXPECT_EQ(d.m.err,
              "Error: FOLLOW.HDR and/or FOLLOW.SIG not found !\n"
              "Advisory: Create at least one of these files.\n");
    EXPECT_EQ(d.Out(), std::string(hostLine ? "Removing QUAYNET line in message #5....Removed.\n"
                                            : "") +
                           "Could not sign message #5...Aborted.\n");
    EXPECT_EQ(d.signing.signedCount, 0);
  }
}

TEST(SignMessage, NosignAnd7PlusSkips) {
  struct Case {
    uint8_t flags;
    std::string toCall, log;
  } cases[] = {
      {0, "XY9Z", "Skipping message #5 (XY9Z in NOSIGN list).\n"},
      {0x80, "ALL", "Skipping message #5 (Message contains 7+).\n"},
  };
  for (const Case& c : cases) {
    for (bool hostLine : {false, true}) {
      Desk d;
      // An empty second field means the addressee's messages are not signed at all; a name there
      // would select template files instead.
      d.signing.options.noSign[0] = {"XY9Z", ""};
      d.signing.options.noSignCount = 1;
      d.PutMessage(5, hostLine ? DosLines({"#QNT x", "", "Text"}) : DosLines({"Text"}));
      d.Sign(MakeRecord(5, "AB1CD", "4-AB1CD", 'N', c.toCall, "", "s", c.flags));
      // Even a message that is not signed loses its host line, and the change is logged ahead of
      // the skip.
      EXPECT_EQ(d.Message(5), hostLine ? DosLines({"", "Text"}) : DosLines({"Text"}));
      EXPECT_EQ(d.Out(), (hostLine ? "Removing QUAYNET line in message #5....Removed.\n" : "") +
                             c.log);
      EXPECT_EQ(d.Bid(), "4");
    }
  }
}

TEST(SignMessage, SevenPlusFilesAndNosignFiles) {
  Desk d;
  d.signing.options.skip7Plus = false;
  d.signing.options.plusSignBase = "SEVEN";
  d.signing.options.noSign[0] = {"XY9Z", "ONE"};
  d.signing.options.copyLine = false;
  d.Put("SEVEN.SIG", "seven\r\n");
  d.Put("ONE.sig", "one\r\n");
  d.PutMessage(5, "a");
  d.PutMessage(6, "b");
  // Both rules fit this message, flagged 0x80 and addressed to XY9Z, and the 7+ files win. The
  // next one lacks the flag and gets the files named in its NOSIGN entry.
  d.Sign(MakeRecord(5, "AB1CD", "5-AB1CD", 'N', "XY9Z", "", "s", 0x80));
  d.Sign(MakeRecord(6, "AB1CD", "6-AB1CD", 'N', "XY9Z", "", "s", 0));
  EXPECT_EQ(d.Message(5), DosLines({"a", "seven"}));
  EXPECT_EQ(d.Message(6), DosLines({"b", "one"}));
  EXPECT_EQ(d.Out(),
            "Signing message #5 using file(s) 'SEVEN'....Signed.\n"
            "Signing message #6 using file(s) 'ONE'....Signed.\n");
}

TEST(SignMessage, NumbersBeyondSixteenBits) {
  Desk d;
  d.PutMessage(70000, "x");
  d.PutMessage(-5, "y");
  d.Sign(Rec(70000, "1-AB1CD"));
  // The file name drops the sign, but the log keeps it, so the line reads "#-5" for 00000005.MES.
  d.Sign(Rec(-5, "2-AB1CD"));
  EXPECT_EQ(ReadFile(d.signing.paths.mail + "00070000.MES"), DosLines({"x", "* PENMARK v 2.5"}));
  EXPECT_EQ(ReadFile(d.signing.paths.mail + "00000005.MES"), DosLines({"y", "* PENMARK v 2.5"}));
  EXPECT_EQ(d.Out(),
            "Signing message #70000 using call AB1CD...Signed.\n"
            "Signing message #-5 using call AB1CD...Signed.\n");
}

TEST(SignMessage, BadBytesPassEveryPhase) {
  Desk d;
  // The length is given because the literal contains a zero byte, which would otherwise end the
  // string. The line feed inside it does not end a line, the 300-byte line is not wrapped, and
  // Ctrl-Z bytes with nothing behind them count as the end of the text, not as text that would be
  // lost.
  d.PutMessage(1, "#QNT x\r\n\r\n> > q\r\n" + std::string(300, 'a') + "\r\n" +
                      std::string("\0\xFF\nz", 4) + "\x1A\x1A");
  d.Sign(Rec(1));
  EXPECT_EQ(d.Message(1), DosLines({">>q", std::string(300, 'a'), std::string("\0\xFF\nz", 4),
                                    "* PENMARK v 2.5"}));
  EXPECT_EQ(d.signing.signedCount, 1);
}

TEST(SignMessage, MessageThatARewriteWouldCutStaysAsItIs) {
  // Text after a Ctrl-Z, or a line longer than a rewrite keeps, in any phase
  // that rewrites: the message is left alone, the failure is said, and the
  // mark is written as for every other outcome.
  const std::string tail = "\x1A" "tail\r\n";
  // Longer than the 65535 bytes a rewrite keeps per line.
  const std::string huge = std::string(70000, 'h') + "\r\n";
  struct Case {
    const char* what;
    std::string message;
    const char* log;
  } cases[] = {
      {"reading the leading lines", "Body\r\n" + tail,
       "Could not sign message #1...* Error: text follows a Ctrl-Z\n"},
      {"signing", "Body\r\nmore\r\n" + tail,
       "Signing message #1 using call AB1CD...* Error: text follows a Ctrl-Z\n"},
      {"host line removal", "#QNT 1\r\n\r\nBody\r\n" + huge,
       "Could not sign message #1...* Error: a line is longer than 65535 bytes\n"},
      {"skip directive", "/SKIP\r\nBody\r\n" + tail,
       "Skipping message #1...(/SKIP in message)* Error: text follows a Ctrl-Z\n"},
  };
  for (const Case& c : cases) {
    Desk d;
    d.signing.options.removeHostLine = true;
    d.PutMessage(1, c.message);
    d.Sign(Rec(1));
    // The whole call is undone, not just the failing pass: in the host line case the "#QNT" line
    // is still there, because nothing is written until every pass has succeeded.
    EXPECT_EQ(d.Message(1), c.message) << c.what;
    EXPECT_EQ(d.signing.signedCount, 0) << c.what;
    // Unlike a system failure, the message's own text would fail again on every run, so it is
    // marked and the run goes on.
    EXPECT_EQ(d.Bid(), "100") << c.what;
    EXPECT_EQ(d.Out().substr(0, std::string(c.log).size()), c.log) << c.what;
    EXPECT_NE(d.m.err.find("Error! Could not rewrite"), std::string::npos) << c.what;
  }
}

TEST(SignMessage, ZeroByteMessage) {
  Desk d;
  d.PutMessage(1, "");
  d.Sign(Rec(1));
  // An empty message counts as one empty line, which is why a blank line stands above the version
  // line.
  EXPECT_EQ(d.Message(1), DosLines({"", "* PENMARK v 2.5"}));
}

TEST(SignMessage, FailedReplaceKeepsTheMessageAndIsNotCounted) {
  struct Case {
    std::string message, log;
  } cases[] = {
      {DosLines({"Body"}), "Signing message #5 using call AB1CD..* Error: File exists\n"},
      {DosLines({"/SKIP", "Body"}), "Skipping message #5...(/SKIP in message)* Error: File exists\n"},
      // Nothing was removed: no line says so.
      {DosLines({"#QNT x", "", "Body"}), "Signing message #5 using call AB1CD..* Error: File exists\n"},
  };
  for (const Case& c : cases) {
    Desk d;
    d.PutMessage(5, c.message);
    // Something that is not ours holds the temporary file's name: the run
    // ends, and neither the message nor its mark changes.
    MakeDir(d.signing.paths.mail + "PENMARK.$$$");
    // SignMessage is called directly because the fixture's Sign() would report the PENMARK.$$$
    // directory as a leftover.
    d.signing.record = Rec(5, "8-AB1CD");
    EXPECT_EQ(SignMessage(&d.signing, 5, "AB1CD"), SignResult::kEndRun);
    EXPECT_EQ(d.Message(5), c.message);
    EXPECT_EQ(d.Out(), c.log);
    EXPECT_EQ(d.m.err, "Error! Could not rewrite " + d.signing.paths.mail + "00000005.MES\nFile exists\n");
    EXPECT_EQ(d.signing.signedCount, 0);
    EXPECT_FALSE(FileThere(d.dir.path + "PENMARK.BID"));
    // This is the check that counts: FinishMarks has not run, so the file would be missing even if
    // the mark had wrongly moved in memory.
    EXPECT_FALSE(d.signing.mark.present);
    // Once the name is free, the message is handled as if nothing had happened.
    std::filesystem::remove(d.signing.paths.mail + "PENMARK.$$$");
    // Works on the same state as the failed call, which shows that the failure left neither a mark
    // nor a stale plan behind.
    EXPECT_EQ(SignMessage(&d.signing, 5, "AB1CD"), SignResult::kDone);
    EXPECT_EQ(d.Bid(), "8");
  }
}

TEST(SignMessage, MessagesJustUnderAndJustOverTheTextKeptInMemory) {
  // Read whole, or from the file; the text without its host line (14 bytes
  // shorter) kept in memory, or in a scratch file: the same signed text,
  // byte for byte.
  for (long extra : {-1L, 0L, 1L, 14L, 15L}) {
    // The sizes are the limit plus |extra|. Removing "#QNT 1 AB1CD" and its line end takes 14
    // bytes, so at 14 the stripped text is exactly at the limit and stays in memory, and at 15 it
    // is one byte over and spills.
    Desk d;
    d.signing.options.niceRe = true;
    std::vector<std::string> lines = {"#QNT 1 AB1CD", ""};
    std::string body;
    // Stops about 200 bytes short of the limit, which leaves room for the last line to bring the
    // message to the exact size; the 2 subtracted there is that line's own line end.
    for (int k = 0; body.size() < kTextKeptInMemory - 200; ++k) {
      lines.push_back((k % 4 ? "Text " : "> >quote ") + std::to_string(k));
      body += lines.back() + "\r\n";
    }
    const size_t size = DosLines(lines).size();
    lines.push_back(std::string(kTextKeptInMemory + extra - size - 2, 'x'));
    ASSERT_EQ(DosLines(lines).size(), kTextKeptInMemory + extra);
    d.PutMessage(1, DosLines(lines));
    d.Sign(Rec(1));
    // Skips the host line and also the blank line under it, which does not survive signing when
    // there is no header.
    std::vector<std::string> signedLines(lines.begin() + 2, lines.end());
    for (std::string& l : signedLines)
      if (l.starts_with(">")) l = " >> " + l.substr(3);
    signedLines.push_back("* PENMARK v 2.5");
    // Compared whole, without a diff of a megabyte.
    EXPECT_TRUE(d.Message(1) == DosLines(signedLines)) << extra;
    EXPECT_EQ(d.signing.signedCount, 1);
    EXPECT_EQ(d.signing.message.strippedText.file >= 0, extra > 14)
        << "the text between the passes spilled";
  }
}

TEST(SignMessage, ATemplateChangedDuringTheRunIsReadAgain) {
  Desk d;
  d.signing.options.copyLine = false;
  // One desk for all five messages, so what the run already knows of the template carries over
  // from call to call and has to be checked against the file each time.
  for (int n = 1; n <= 5; ++n) d.PutMessage(n, "Text");
  d.Put("AB1CD.SIG", "one\r\n");
  d.Sign(Rec(1, "1-AB1CD"));
  d.Put("AB1CD.SIG", "two\r\nlines\r\n");
  d.Sign(Rec(2, "2-AB1CD"));
  std::filesystem::remove(d.dir.path + "AB1CD.SIG");
  d.Sign(Rec(3, "3-AB1CD"));
  d.Put("AB1CD.SIG", "back\r\n");
  d.Sign(Rec(4, "4-AB1CD"));
  // The same size, written again: its change time tells.
  d.Put("AB1CD.SIG", "bock\r\n");
  d.Sign(Rec(5, "5-AB1CD"));
  EXPECT_EQ(d.Message(1), DosLines({"Text", "one"}));
  EXPECT_EQ(d.Message(2), DosLines({"Text", "two", "lines"}));
  // With the file gone the message is signed without a signature; the text read earlier must not
  // be used again.
  EXPECT_EQ(d.Message(3), DosLines({"Text"}));
  EXPECT_EQ(d.Message(4), DosLines({"Text", "back"}));
  EXPECT_EQ(d.Message(5), DosLines({"Text", "bock"}));
}

TEST(RemoveLeftoverTemporaryFiles, RemovesWhatAKilledRunLeft) {
  Desk d;
  d.PutMessage(1, "x");
  WriteFile(d.signing.paths.mail + "PENMARK.$$$", "half");
  // Both spellings are ours and have to go; on a case-sensitive file system they are two files.
  WriteFile(d.signing.paths.mail + "penmark.$$$", "half");
  d.Put("PENMARK.BI$", "1");
  d.PutBid("1");
  // The same name in the program folder stays, since the temporary message file is only ever made
  // in the mail folder. There, only the mark's own temporary file PENMARK.BI$ is removed.
  d.Put("PENMARK.$$$", "not ours");
  RemoveLeftoverTemporaryFiles(&d.signing);
  EXPECT_EQ(Entries(d.signing.paths.mail), std::vector<std::string>{"00000001.MES"});
  EXPECT_EQ(Entries(d.dir.path),
            (std::vector<std::string>{"MAIL", "PENMARK.$$$", "PENMARK.BID"}));
}

}  // namespace
