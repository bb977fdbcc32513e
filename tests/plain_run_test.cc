// The built program in plain mode (standard output not a terminal), as cron
// runs it: exit codes and the texts on standard output and standard error.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "station.h"

namespace {

const char kHelp[] =
    "PENMARK version 2.5";  // the first line starts so; the rest is checked below

void ExpectNoEscapes(const ProgramResult& r) {
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
}

TEST(PlainRun, HelpAndVersionEndAtOnce) {
  Station s;  // no QUAYNET.DMS: nothing but the text may happen
  ProgramResult gnu = RunPenmark(s, WithArgs({"/F", "--help", "/x"}));
  EXPECT_EQ(gnu.exitCode, 0);
  EXPECT_EQ(gnu.out.rfind("Usage: penmark [/F] [OPTION]...\n", 0), 0u) << gnu.out;
  EXPECT_EQ(gnu.err, "");
  for (const char* arg : {"/H", "/h"}) {
    ProgramResult r = RunPenmark(s, WithArgs({"/F", arg, "/x"}));
    EXPECT_EQ(r.exitCode, 0) << arg;
    EXPECT_EQ(r.out.rfind(kHelp, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n\nPENMARK options:\n/F      -   Forward messages when signed.\n\n"
                         "Please refer to the documentation for more info.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  ProgramResult v = RunPenmark(s, WithArgs({"--version"}));
  EXPECT_EQ(v.exitCode, 0);
  EXPECT_EQ(v.out, "PENMARK version 2.5\n");
  EXPECT_FALSE(FileThere(s.root() + "PENMARK.BID"));
}

TEST(PlainRun, MissingDirectoryIsFatal) {
  Station s;
  ProgramResult r = RunPenmark(s);
  EXPECT_EQ(r.exitCode, 255);
  // Where it was looked for: the station's directory, as an absolute path.
  EXPECT_EQ(r.err, "Fatal Error: 'QUAYNET.DMS' not found!\npenmark: looked for QUAYNET.DMS in " +
                       s.root() + "\n");
  EXPECT_EQ(r.out, "\nNo messages signed.\n");
  ExpectNoEscapes(r);
}

TEST(PlainRun, DirectoryThatIsNoRegularFileIsFatalToo) {
  Station s;
  MakeDir(s.root() + "QUAYNET.DMS");  // a directory, not a file
  ProgramResult r = RunPenmark(s);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.err, "Fatal Error: QUAYNET.DMS could not be read: not a regular file\n");
}

TEST(PlainRun, EmptyDirectoryEndsNormally) {
  Station s;
  s.WriteDirectory();
  ProgramResult r = RunPenmark(s);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\nNo messages signed.\n");
  EXPECT_EQ(r.err, "");
}

TEST(PlainRun, FilesAreFoundWhateverTheirLetterCase) {
  Station s;
  s.records.push_back(MakeRecord(7, "AB1CD", "7-AB1CD"));
  s.WriteDirectory();
  ASSERT_EQ(rename((s.root() + "QUAYNET.DMS").c_str(), (s.root() + "quaynet.dms").c_str()), 0);
  ProgramResult r = RunPenmark(s);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("Fatal"), std::string::npos);
}

TEST(PlainRun, ProgramFoundThroughPathUsesTheCurrentDirectory) {
  Station s;
  s.WriteDirectory();
  RunOptions viaPath;
  viaPath.argv0 = "penmark";
  ProgramResult r = RunPenmark(s, viaPath);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "\nNo messages signed.\n");

  // Started from elsewhere by its full path, it still finds its own files.
  TempDir elsewhere;
  RunOptions fromElsewhere;
  fromElsewhere.cwd = elsewhere.path;
  ProgramResult r2 = RunPenmark(s, fromElsewhere);
  EXPECT_EQ(r2.exitCode, 0) << r2.err;
}

TEST(PlainRun, ConfigurationErrorEndsBeforeTheDirectoryIsOpened) {
  Station s;  // no QUAYNET.DMS: the error comes first
  s.Put("PENMARK.CFG", "NO_ACD\r\n");
  ProgramResult r = RunPenmark(s);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.err,
            "Config error: Automatic Call Detect (ACD) is OFF\nand no callsigns are set !\n"
            "Advisory Use SUPCALL= to set your callsign or remove 'NO_ACD'.\n"
            "(From  your 'PENMARK.CFG')\n");
  EXPECT_EQ(r.out, "\nNo messages signed.\n");
  ExpectNoEscapes(r);
}

TEST(PlainRun, ConfigurationWarningGoesOn) {
  Station s;
  s.WriteDirectory();
  s.Put("PENMARK.CFG", "7PLUSSIGN= seven.hdr\r\n");
  ProgramResult r = RunPenmark(s);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "Config warning: '7PLUSSIGN' DOES NOT work without '7PLUS_TOO' !\n");
}

}  // namespace

namespace {

TEST(PlainRun, DirectoryOfAnyLengthSignsOnlyWholeRecords) {
  // One whole record, then every length of a second one cut short: the
  // fragment is never a record, neither alone nor with bytes of the first.
  unsigned char first[kDirectoryRecordSize], second[kDirectoryRecordSize];
  EncodeDirectoryRecord(MakeRecord(1, "AB1CD", "1-AB1CD"), first);
  EncodeDirectoryRecord(MakeRecord(2, "AB1CD", "2-AB1CD"), second);
  for (size_t cut = 0; cut < kDirectoryRecordSize; cut += 3) {
    Station s;
    s.PutMessage(1, "one\r\n");
    s.PutMessage(2, "two\r\n");
    s.Put("QUAYNET.DMS", std::string(reinterpret_cast<char*>(first), sizeof first) +
                             std::string(reinterpret_cast<char*>(second), cut));
    ProgramResult r = RunPenmark(s);
    EXPECT_EQ(r.exitCode, 0) << cut;
    EXPECT_EQ(r.out, "Signing message #1 using call AB1CD...Signed.\n\n1 message(s) signed.\n\n")
        << cut;
    EXPECT_EQ(s.GetMessage(2), "two\r\n") << cut;
  }
}

}  // namespace
