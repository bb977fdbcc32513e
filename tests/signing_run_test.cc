// The built program signing messages for real, in plain mode: templates with
// clock, record and quote codes under a fixed clock, the "/FILE" abort, and
// the leftovers of a killed run.
#include <unistd.h>

#include <gtest/gtest.h>


#include "station.h"

namespace {

// The "@" makes the preloaded clock start at this time and run on, so a run that expands its
// templates within 30 seconds still prints 09:05. TZ=UTC gives the same hour on a machine in
// another time zone. RunPenmark puts these entries in place of inherited ones with the same names.
RunOptions AtFixedTime(const std::string& library) {
  RunOptions o;
  o.env = {"LD_PRELOAD=" + library, "FAKETIME=@1998-03-05 09:05:30", "TZ=UTC",
           // A sanitized build must accept a library loaded before its runtime.
           "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  return o;
}

TEST(SigningRun, TemplatesExpandedIntoASignedMessage) {
  const std::string library = FakeTimeLibrary();
  if (library.empty()) GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
  Station s;
  s.records.push_back(
      MakeRecord(42, "AB1CD", "12345-AB1CD", 'N', "XY9Z", "WW", "Contest results"));
  s.WriteDirectory();
  s.PutMessage(42, DosLines({"#QNT 1234 ABC", "", "Hello", "> > quoted", "Bye"}));
  // The expected text below traces the codes: %D gives 03/05/1998, %T 09:05, %d2 Thursday and %D1
  // 5 March 1998, so a digit after the letter picks another form. %M, %R, %B and %S come from the
  // record above.
  s.Put("AB1CD.HDR", DosLines({"Date: %D %T (%d2, %D1)", "From %M to %R @ %B: %S"}));
  // The name is in lower case and the header's in upper case: both have to be found for AB1CD. %#
  // gives 12345, the part of "12345-AB1CD" before the dash, and "%%" a single percent sign.
  s.Put("ab1cd.sig", DosLines({"73 de %M, BID %#, v%V", "%O", "100%% done"}));
  // With one quote in the file, %O has only one possible result.
  s.Put("PENMARK.ORI", DosLines({"The only quote."}));

  ProgramResult r = RunPenmark(s, AtFixedTime(library));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The "#QNT" line and the blank line after it are gone, and "> > " is closed up to ">>". The
  // blank first line comes with the header: a message signed without a header gets none.
  EXPECT_EQ(s.GetMessage(42), DosLines({"",
                                        "Date: 03/05/1998 09:05 (Thursday, 5 March 1998)",
                                        "From AB1CD to XY9Z @ WW: Contest results",
                                        "Hello",
                                        ">>quoted",
                                        "Bye",
                                        "73 de AB1CD, BID 12345, v2.5",
                                        "The only quote.",
                                        "100% done",
                                        "* PENMARK v 2.5"}));
  // The dots are compared too: four before "Signed." here, three in the runs below that sign
  // without templates.
  EXPECT_EQ(r.out,
            "Removing QUAYNET line in message #42....Removed.\n"
            "Signing message #42 using call AB1CD....Signed.\n"
            "\n1 message(s) signed.\n\n");
  // The final alert only asks for a key: nothing of it without a screen.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(s.Get("PENMARK.BID"), "12345");
  EXPECT_TRUE(NoTemporaryFiles(s));
}

// The run stops at message 5, so message 6 stays as it was although nothing is wrong with it. A
// stopped run must leave the station so that the next one starts at the same message; the second
// half of the test relies on that.
TEST(SigningRun, FileDirectiveWithoutFilesEndsTheRun) {
  Station s;
  s.records.push_back(MakeRecord(5, "AB1CD", "20-AB1CD", 'N', "ALL", "WW"));
  s.records.push_back(MakeRecord(6, "AB1CD", "21-AB1CD"));
  s.WriteDirectory();
  const std::string before = DosLines({"/FILE contest", "Text"});
  s.PutMessage(5, before);
  s.PutMessage(6, DosLines({"Never reached"}));
  // Lower than 20 and 21, so both messages are still to be handled. Finding the same 1 after the
  // abort shows that the mark did not move past message 5.
  s.Put("PENMARK.BID", "1");

  ProgramResult r = RunPenmark(s, WithArgs({"/F"}));
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.err,
            "Error: CONTEST.HDR and/or CONTEST.SIG not found !\n"
            "Advisory: Create at least one of these files.\n"
            "penmark: looked for contest.hdr and contest.sig in " +
                s.root() + "\n");
  EXPECT_EQ(r.out, "Could not sign message #5...Aborted.\n\nNo messages signed.\n");
  EXPECT_EQ(s.GetMessage(5), before);
  EXPECT_EQ(s.GetMessage(6), DosLines({"Never reached"}));
  EXPECT_EQ(s.Get("PENMARK.BID"), "1");
  EXPECT_TRUE(NoTemporaryFiles(s));

  // With one of the files in place the next run signs it.
  s.Put("CONTEST.SIG", DosLines({"good luck"}));
  // This run handles both messages, as the mark was still 1, and leaves it at 21. The "/FILE" line
  // is taken out of the text, and its lower-case "contest" finds CONTEST.SIG.
  r = RunPenmark(s);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(s.GetMessage(5), DosLines({"Text", "good luck", "* PENMARK v 2.5"}));
  EXPECT_EQ(s.Get("PENMARK.BID"), "21");
}

// A "/FILE" name of any length: one too long for the system names templates
// that are not there, as a missing one does, in the run and in --check; a
// long one whose template is there signs.
TEST(SigningRun, FileDirectiveNamesOfAnyLength) {
  // A file name on Linux usually has at most 255 bytes, and ".hdr" adds 4: 200 gives 204, which
  // fits, and 252 gives 256, one too many. 256 and 300 are too long even without the ending, and
  // 5000 exceeds the 4096 bytes of a whole path.
  for (size_t length : {200, 252, 256, 300, 5000}) {
    SCOPED_TRACE(length);
    Station s;
    s.records.push_back(MakeRecord(5, "AB1CD", "20-AB1CD"));
    s.WriteDirectory();
    const std::string base(length, 'n');
    const std::string before = DosLines({"/FILE " + base, "Text"});
    s.PutMessage(5, before);
    s.Put("PENMARK.BID", "1");

    // The check goes first and must leave the message and PENMARK.BID alone: the run after it is
    // expected to stop at the same message.
    ProgramResult c = RunPenmark(s, WithArgs({"--check"}));
    EXPECT_EQ(c.exitCode, 1) << c.out;
    EXPECT_NE(c.out.find("MAIL/00000005.MES:1: error: its '/FILE " + base +
                         "' names templates that are not there (" + base + ".hdr, " + base +
                         ".sig in " + s.root() + "): every run stops at this message\n"),
              std::string::npos)
        << c.out;
    ProgramResult r = RunPenmark(s);
    EXPECT_EQ(r.exitCode, 255);
    const std::string upper(length, 'N');
    // (An alert's text is cut to 255 bytes.)
    const std::string alert = upper + ".HDR and/or " + upper + ".SIG not found !";
    // The uncut alert has twice the name's length plus 28 characters, so it is cut for every
    // length here: 200 would give 428, and 252 ends in ".HD". The last line carries the full
    // names.
    EXPECT_EQ(r.err, "Error: " + alert.substr(0, 255) + "\n"
                     "Advisory: Create at least one of these files.\n"
                     "penmark: looked for " + base + ".hdr and " + base + ".sig in " + s.root() + "\n");
    EXPECT_EQ(r.out, "Could not sign message #5...Aborted.\n\nNo messages signed.\n");
    EXPECT_EQ(s.GetMessage(5), before);
    EXPECT_EQ(s.Get("PENMARK.BID"), "1");
    EXPECT_TRUE(NoTemporaryFiles(s));
    // The longer names cannot be created as files, so only 200 goes on to the case where the
    // template is there.
    if (length != 200) continue;
    s.Put(base + ".hdr", DosLines({"Long header"}));
    EXPECT_EQ(RunPenmark(s, WithArgs({"--check"})).exitCode, 0);
    r = RunPenmark(s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(s.GetMessage(5), DosLines({"", "Long header", "Text", "* PENMARK v 2.5"}));
    EXPECT_EQ(s.Get("PENMARK.BID"), "20");
  }
}

// A message number below zero names its file by its value without the sign;
// the log shows the number as it is.
TEST(SigningRun, NumberBelowZeroNamesItsFileWithoutTheSign) {
  Station s;
  s.records.push_back(MakeRecord(-5, "AB1CD", "5-AB1CD"));
  s.records.push_back(MakeRecord(-7, "AB1CD", "7-AB1CD"));
  s.WriteDirectory();
  // Named by hand and not through PutMessage, so that the expected name does not depend on
  // MessageFileName.
  WriteFile(s.mailDir() + "00000005.MES", DosLines({"Minus five."}));
  // The file that the number's bits read unsigned would name.
  WriteFile(s.mailDir() + "4294967291.MES", DosLines({"Not this one."}));
  // PutMessage does this itself; files written directly need the call here, so that the run does
  // not wait for them.
  HostWroteLongAgo(s.root());

  const ProgramResult r = RunPenmark(s);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Signing message #-5 using call AB1CD...Signed.\n\n1 message(s) signed.\n\n");
  // Message -7 has no file. That is reported and passed: the run still ends with 0 and the mark
  // moves on to 7.
  EXPECT_EQ(r.err, "Error! File not found ! (" + s.mailDir() + "00000007.MES)\n");
  EXPECT_EQ(ReadFile(s.mailDir() + "00000005.MES"), DosLines({"Minus five.", "* PENMARK v 2.5"}));
  // 4294967291 is 2^32 - 5, the bits of -5 read as an unsigned 32-bit number.
  EXPECT_EQ(ReadFile(s.mailDir() + "4294967291.MES"), DosLines({"Not this one."}));
  EXPECT_EQ(s.Get("PENMARK.BID"), "7");
}

TEST(SigningRun, EveryOutcomeInOneRun) {
  Station s;
  s.records.push_back(MakeRecord(1, "AB1CD", "1-AB1CD"));                               // signed
  s.records.push_back(MakeRecord(2, "AB1CD", "2-AB1CD", 'N', "ALL", "", "ACK:thanks"));  // ACK
  s.records.push_back(MakeRecord(3, "AB1CD", "3-AB1CD"));                   // no message file
  s.records.push_back(MakeRecord(4, "AB1CD", "4-AB1CD"));                   // /SKIP
  s.records.push_back(MakeRecord(5, "AB1CD", "5-AB1CD", 'N', "NOCALL"));    // NOSIGN
  s.records.push_back(MakeRecord(6, "AB1CD", "6-AB1CD", 'N', "ALL", "", "s", 0x80));  // 7PLUS
  // Its number 5 is below the 6 of the record before it, so it is passed without a line in the
  // log.
  s.records.push_back(MakeRecord(7, "AB1CD", "5-AB1CD"));                   // already handled
  s.records.push_back(MakeRecord(8, "OTHER", "8-ELSE"));                    // not ours
  s.WriteDirectory();
  // Number 3 is left out, which makes its file the missing one.
  for (int n : {1, 2, 4, 5, 6, 7, 8}) s.PutMessage(n, DosLines({n == 4 ? "/SKIP" : "Text", "x"}));
  s.Put("PENMARK.CFG", DosLines({"NOSIGN=NOCALL"}));

  ProgramResult r = RunPenmark(s);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Signing message #1 using call AB1CD...Signed.\n"
            "Skipping ACK-message #2.\n"
            "Skipping message #4...(/SKIP in message)\n"
            "Skipping message #5 (NOCALL in NOSIGN list).\n"
            "Skipping message #6 (Message contains 7+).\n"
            "\n1 message(s) signed.\n\n");
  EXPECT_EQ(r.err, "Error! File not found ! (" + s.mailDir() +
                       "00000003.MES)\n");
  EXPECT_EQ(s.GetMessage(1), DosLines({"Text", "x", "* PENMARK v 2.5"}));
  // The message is not signed, yet its file is rewritten: the "/SKIP" line goes.
  EXPECT_EQ(s.GetMessage(4), DosLines({"x"}));
  for (int n : {2, 5, 6, 7, 8}) EXPECT_EQ(s.GetMessage(n), DosLines({"Text", "x"})) << n;
  EXPECT_FALSE(FileThere(s.mailDir() + "00000003.MES"));
  // The skipped message 6 counts as handled. The 5 of record 7 does not turn the mark back, and
  // 8-ELSE, from another call, does not raise it.
  EXPECT_EQ(s.Get("PENMARK.BID"), "6");
}

TEST(SigningRun, LeftoversOfAKilledRunAreRemovedFirst) {
  Station s;
  s.records.push_back(MakeRecord(1, "AB1CD", "1-AB1CD"));
  s.WriteDirectory();
  s.PutMessage(1, "Text");
  WriteFile(s.mailDir() + "PenMark.$$$", "half a message");
  // Were this 9 taken as the mark, message 1 would count as handled and stay unsigned.
  s.Put("PENMARK.BI$", "9");
  ProgramResult r = RunPenmark(s);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(s.GetMessage(1), DosLines({"Text", "* PENMARK v 2.5"}));
  EXPECT_TRUE(NoTemporaryFiles(s));
}

}  // namespace
