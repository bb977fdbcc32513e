// One run at a time per station: runs started together sign every message
// exactly once, and a run that finds the station taken waits for it, or
// ends without changing anything.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

#include "station.h"

namespace {

// Messages with a host line and a quoted reply, each signed with templates.
struct BusyStation {
  static constexpr int kMessages = 30;
  Station s;
  std::string signedText[kMessages + 1];
  BusyStation() {
    s.Put("AB1CD.HDR", DosLines({"Header %M"}));
    s.Put("AB1CD.SIG", DosLines({"73 de %M"}));
    for (int n = 1; n <= kMessages; ++n) {
      s.records.push_back(MakeRecord(n, "AB1CD", std::to_string(1000 + n) + "-AB1CD"));
      s.PutMessage(n, DosLines({"#QNT " + std::to_string(n), "", "> > Question " + std::to_string(n),
                                "Answer " + std::to_string(n) + "."}));
      signedText[n] = DosLines({"", "Header AB1CD", ">>Question " + std::to_string(n),
                                "Answer " + std::to_string(n) + ".", "73 de AB1CD",
                                "* PENMARK v 2.5"});
    }
    s.WriteDirectory();
  }
};

// How many messages a run's summary says it signed.
int SignedBy(const ProgramResult& r) {
  if (r.out.find("\nNo messages signed.\n") != std::string::npos) return 0;
  const size_t end = r.out.rfind(" message(s) signed.");
  if (end == std::string::npos) return -1;
  const size_t start = r.out.rfind('\n', end);
  return std::atoi(r.out.c_str() + (start == std::string::npos ? 0 : start + 1));
}

TEST(StationLock, RunsStartedTogetherSignEachMessageOnce) {
  for (int runs : {2, 3}) {
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(std::to_string(runs) + " runs, trial " + std::to_string(trial));
      BusyStation st;
      std::vector<ProgramResult> results(static_cast<size_t>(runs));
      std::latch start(runs);
      std::vector<std::thread> threads;
      for (int i = 0; i < runs; ++i)
        threads.emplace_back([&, i] {
          start.arrive_and_wait();
          results[static_cast<size_t>(i)] = RunPenmark(st.s);
        });
      for (std::thread& t : threads) t.join();
      int total = 0;
      for (const ProgramResult& r : results) {
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("* Error"), std::string::npos) << r.out;
        total += SignedBy(r);
      }
      EXPECT_EQ(total, BusyStation::kMessages);
      for (int n = 1; n <= BusyStation::kMessages; ++n)
        ASSERT_EQ(st.s.GetMessage(n), st.signedText[n]) << "message " << n;
      EXPECT_EQ(st.s.Get("PENMARK.BID"), std::to_string(1000 + BusyStation::kMessages));
      EXPECT_TRUE(NoTemporaryFiles(st.s));
      // The lock file stays for the next run.
      EXPECT_TRUE(FileThere(st.s.root() + "PENMARK.LCK"));
    }
  }
}

TEST(StationLock, TenRunsAtOnce) {
  BusyStation st;
  std::vector<ProgramResult> results(10);
  std::latch start(10);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = RunPenmark(st.s);
    });
  for (std::thread& t : threads) t.join();
  int total = 0;
  for (const ProgramResult& r : results) {
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    total += SignedBy(r);
  }
  EXPECT_EQ(total, BusyStation::kMessages);
  for (int n = 1; n <= BusyStation::kMessages; ++n)
    EXPECT_EQ(st.s.GetMessage(n), st.signedText[n]) << "message " << n;
}

// Runs the program while another process holds the station's lock: the
// holder (its process id in HOLDER) takes it, says so by creating READY,
// and keeps it for |hold| seconds, or until it is killed. |then| runs in
// the shell after the program has started in the background as $p. With
// FAKELIB set, the program runs with that library preloaded.
RunOptions WhileLocked(const Station& s, const std::string& hold, const std::string& then) {
  RunOptions o;
  o.wrapper = {"sh", "-c",
               "flock \"$LOCK\" sh -c 'touch \"$READY\"; exec sleep " + hold + "' & h=$!; "
               "echo $h > \"$HOLDER\"; while [ ! -e \"$READY\" ]; do :; done; "
               "${FAKELIB:+env LD_PRELOAD=$FAKELIB} \"$0\" \"$@\" & p=$!; " + then +
                   "; wait $p; c=$?; kill $h 2>/dev/null; exit $c"};
  o.env = {"LOCK=" + s.root() + "PENMARK.LCK", "READY=" + s.root() + "READY",
           "HOLDER=" + s.root() + "HOLDER"};
  return o;
}

// What the waiting run says: the lock file, and the process that holds it.
std::string Waiting(const Station& s) {
  std::string holder = s.Get("HOLDER");
  while (!holder.empty() && holder.back() == '\n') holder.pop_back();
  return "Waiting for another PENMARK run to end (" + s.root() + "PENMARK.LCK is held by process " +
         holder + ")...\n";
}

bool FlockWorks() { return std::system("flock -n /dev/null true >/dev/null 2>&1") == 0; }

TEST(StationLock, ARunWaitsForTheOneBeforeIt) {
  if (!FlockWorks()) GTEST_SKIP() << "no flock command here";
  BusyStation st;
  ProgramResult r = RunPenmark(st.s, WhileLocked(st.s, "1", ":"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(Waiting(st.s))) << r.out;
  EXPECT_EQ(SignedBy(r), BusyStation::kMessages) << r.out;
  EXPECT_EQ(r.out.find("Waiting", 1), std::string::npos) << "said once";
}

TEST(StationLock, ARunThatCannotGetTheStationChangesNothing) {
  if (!FlockWorks()) GTEST_SKIP() << "no flock command here";
  const std::string library = FakeTimeLibrary();
  if (library.empty()) GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
  BusyStation st;
  // What a killed run left: not removed while the station is another's.
  WriteFile(st.s.mailDir() + "PENMARK.$$$", "half");
  // Thirty seconds on a clock twenty times as fast.
  RunOptions o = WhileLocked(st.s, "600", ":");
  o.env.push_back("FAKELIB=" + library);
  o.env.push_back("FAKETIME=+0 x20");
  // A sanitized build must accept a library loaded before its runtime.
  o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
  ProgramResult r = RunPenmark(st.s, o);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.out, Waiting(st.s) + "\nNo messages signed.\n");
  EXPECT_EQ(r.err, "Fatal Error: PENMARK is already running here.\n");
  EXPECT_EQ(ReadFile(st.s.mailDir() + "PENMARK.$$$"), "half");
  EXPECT_FALSE(FileThere(st.s.root() + "PENMARK.BID"));
  EXPECT_NE(st.s.GetMessage(1), st.signedText[1]);
}

TEST(StationLock, AStopRequestEndsTheWait) {
  if (!FlockWorks()) GTEST_SKIP() << "no flock command here";
  BusyStation st;
  // SIGTERM once the run says that it waits (its standard output is a file).
  ProgramResult r = RunPenmark(
      st.s, WhileLocked(st.s, "600",
                        "until grep -q Waiting /proc/$p/fd/1 2>/dev/null; do :; done; kill -TERM $p"));
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.out, Waiting(st.s) + "Stopped by SIGTERM.\n\nNo messages signed.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(FileThere(st.s.root() + "PENMARK.BID"));
}

TEST(StationLock, ALockFileThatCannotBeUsedIsFatal) {
  BusyStation st;
  ASSERT_EQ(mkfifo((st.s.root() + "PENMARK.LCK").c_str(), 0644), 0);
  ProgramResult r = RunPenmark(st.s);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.err, "Fatal Error: PENMARK.LCK could not be locked: not a regular file\n(in " +
                       st.s.root() + ")\n");
  EXPECT_FALSE(FileThere(st.s.root() + "PENMARK.BID"));
}

// A user who may not make the lock file in the station's directory is told
// where and as whom the run tried; nothing is changed.
TEST(StationLock, TheLockThatCannotBeMadeNamesTheDirectoryAndTheUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user (setpriv)";
  if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "setpriv cannot drop root here";
  BusyStation st;
  InstallProgram(st.s);
  // Readable by everyone, writable by its owner only.
  chmod(st.s.root().c_str(), 0755);
  chmod(st.s.mailDir().c_str(), 0755);
  const passwd* nobody = getpwuid(65534);
  const std::string name = nobody ? nobody->pw_name : "65534";
  const auto before = Listing(st.s.root());
  RunOptions o;
  o.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  ProgramResult r = RunPenmark(st.s, o);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.err, "Fatal Error: PENMARK.LCK could not be locked: Permission denied (as user " +
                       name + ")\n(in " + st.s.root() + ")\n");
  EXPECT_EQ(Listing(st.s.root()), before);
}

}  // namespace
