// Names where a regular file is expected but something else stands (a FIFO,
// a directory, a device), and a PENMARK.BID that cannot be read: the program
// never waits on such a name and never signs a message twice because of it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "station.h"

namespace {

// Two messages of AB1CD signed with templates that draw a quote.
struct PlainStation {
  Station s;
  PlainStation() {
    for (int n : {1, 2}) {
      s.records.push_back(MakeRecord(n, "AB1CD", std::to_string(n) + "-AB1CD"));
      s.PutMessage(n, DosLines({"Message " + std::to_string(n) + "."}));
    }
    s.WriteDirectory();
    s.Put("PENMARK.CFG", DosLines({"ACK_P"}));
    s.Put("AB1CD.HDR", DosLines({"Header"}));
    s.Put("AB1CD.SIG", DosLines({"%O"}));
    s.Put("PENMARK.ORI", DosLines({"A quote."}));
    s.Put("PENMARK.BID", "0");
  }
  std::string Signed(int n) const {
    return DosLines({"", "Header", "Message " + std::to_string(n) + ".", "A quote.",
                     "* PENMARK v 2.5"});
  }
  bool Old(int n) const { return s.GetMessage(n) == DosLines({"Message " + std::to_string(n) + "."}); }
};

void MakeFifo(const std::string& path) {
  std::filesystem::remove_all(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
}

TEST(OddFiles, AFifoAtAProgramFileIsFatalAndChangesNothing) {
  // Read at the start: a fatal end before the first message.
  for (const char* name : {"PENMARK.CFG", "PENMARK.LNG", "PENMARK.BID", "QUAYNET.DMS"}) {
    SCOPED_TRACE(name);
    PlainStation st;
    MakeFifo(st.s.root() + name);
    // Nobody ever writes to the FIFO: a program that opened it to read
    // would wait for ever (the harness would kill it).
    ProgramResult r = RunPenmark(st.s);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "\nNo messages signed.\n");
    EXPECT_EQ(r.err, std::string("Fatal Error: ") + name + " could not be read: not a regular file\n");
    EXPECT_TRUE(st.Old(1));
    EXPECT_TRUE(st.Old(2));
    EXPECT_TRUE(NoTemporaryFiles(st.s));
  }
  // Read while the first message is signed: the run ends there, with the
  // message and its mark as they were.
  const std::pair<const char*, const char*> signing[] = {
      {"AB1CD.HDR", "Signing message #1 using call AB1CD.."},
      {"AB1CD.SIG", "Signing message #1 using call AB1CD..."},
      {"PENMARK.ORI", "Signing message #1 using call AB1CD...."},
  };
  for (const auto& [name, logStart] : signing) {
    SCOPED_TRACE(name);
    PlainStation st;
    MakeFifo(st.s.root() + name);
    ProgramResult r = RunPenmark(st.s);
    const std::string reason = std::string(name) + ": not a regular file";
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, logStart + ("* Error: " + reason) + "\n\nNo messages signed.\n");
    EXPECT_EQ(r.err, "Error! Could not rewrite " + st.s.mailDir() + "00000001.MES\n" + reason + "\n");
    EXPECT_TRUE(st.Old(1));
    EXPECT_TRUE(st.Old(2));
    EXPECT_EQ(st.s.Get("PENMARK.BID"), "0");
    EXPECT_TRUE(NoTemporaryFiles(st.s));
  }
}

TEST(OddFiles, AMessageThatIsNoRegularFileIsReportedAndPassed) {
  // The message's own kind: trying again would meet it again, so it is
  // marked and the run goes on with the next.
  for (bool fifo : {true, false}) {
    PlainStation st;
    const std::string path = st.s.mailDir() + "00000001.MES";
    if (fifo) {
      MakeFifo(path);
    } else {
      std::filesystem::remove(path);
      MakeDir(path);
    }
    ProgramResult r = RunPenmark(st.s);
    EXPECT_EQ(r.exitCode, 0) << fifo;
    EXPECT_EQ(r.out,
              "Could not sign message #1...* Error: not a regular file\n"
              "Signing message #2 using call AB1CD....Signed.\n"
              "\n1 message(s) signed.\n\n");
    EXPECT_EQ(r.err, "Error! Could not rewrite " + st.s.mailDir() +
                         "00000001.MES\nnot a regular file\n");
    EXPECT_EQ(st.s.GetMessage(2), st.Signed(2));
    EXPECT_EQ(st.s.Get("PENMARK.BID"), "2");
  }
}

bool SetprivWorks() {
  return std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true >/dev/null 2>&1") ==
         0;
}

// The station given to an unprivileged user, who then runs the program.
RunOptions AsNobody(const Station& s) {
  lchown(s.root().c_str(), 65534, 65534);
  for (const auto& e : std::filesystem::recursive_directory_iterator(s.root()))
    lchown(e.path().c_str(), 65534, 65534);
  RunOptions o;
  o.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  return o;
}

TEST(OddFiles, APenmarkBidThatCannotBeReadIsFatalBeforeAnythingIsWritten) {
  if (getuid() != 0 || !SetprivWorks()) GTEST_SKIP() << "needs root and setpriv";
  PlainStation st;
  RunOptions nobody = AsNobody(st.s);
  WriteFile(st.s.mailDir() + "PENMARK.$$$", "left by a killed run");
  chown((st.s.mailDir() + "PENMARK.$$$").c_str(), 65534, 65534);
  chmod((st.s.root() + "PENMARK.BID").c_str(), 0);
  for (int run = 0; run < 2; ++run) {
    ProgramResult r = RunPenmark(st.s, nobody);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "\nNo messages signed.\n");
    EXPECT_EQ(r.err, "Fatal Error: PENMARK.BID could not be read: Permission denied (as user nobody)\n");
    EXPECT_TRUE(st.Old(1));
    EXPECT_TRUE(st.Old(2));
    EXPECT_EQ(ReadFile(st.s.mailDir() + "PENMARK.$$$"), "left by a killed run");
  }
  // Readable again, the mark does its work, and its replacement stays
  // readable and writable by its owner whatever mode it had.
  chmod((st.s.root() + "PENMARK.BID").c_str(), 0444);
  ProgramResult r = RunPenmark(st.s);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(st.s.GetMessage(1), st.Signed(1));
  struct stat bid;
  ASSERT_EQ(stat((st.s.root() + "PENMARK.BID").c_str(), &bid), 0);
  EXPECT_EQ(bid.st_mode & 0777, 0644u);
  EXPECT_EQ(st.s.Get("PENMARK.BID"), "2");
  // A second run signs nothing again.
  r = RunPenmark(st.s);
  EXPECT_EQ(r.out, "\nNo messages signed.\n");
  EXPECT_EQ(st.s.GetMessage(1), st.Signed(1));
}

TEST(OddFiles, ATemplateThatCannotBeReadEndsTheRunInsteadOfSigningWithoutIt) {
  if (getuid() != 0 || !SetprivWorks()) GTEST_SKIP() << "needs root and setpriv";
  PlainStation st;
  RunOptions nobody = AsNobody(st.s);
  chmod((st.s.root() + "AB1CD.SIG").c_str(), 0);
  ProgramResult r = RunPenmark(st.s, nobody);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.out,
            "Signing message #1 using call AB1CD...* Error: AB1CD.SIG: Permission denied (as user nobody)\n"
            "\nNo messages signed.\n");
  EXPECT_TRUE(st.Old(1));
  EXPECT_EQ(st.s.Get("PENMARK.BID"), "0");
  chmod((st.s.root() + "AB1CD.SIG").c_str(), 0644);
  r = RunPenmark(st.s, nobody);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(st.s.GetMessage(1), st.Signed(1));
  EXPECT_EQ(st.s.GetMessage(2), st.Signed(2));
}

}  // namespace
