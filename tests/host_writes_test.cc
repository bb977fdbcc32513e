// The host writes its messages while a run signs them. Whatever the host
// does to a message at whatever moment (appends, replaces it, rewrites it
// slowly in place, deletes it), every write it saw succeed is in the message
// afterwards, nothing is signed twice, a deleted message does not come back,
// and after a quiet rerun every message is signed exactly once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sign/mail_files.h"
#include "station.h"

namespace {

constexpr char kCopy[] = "* PENMARK v 2.5";
constexpr int kMessages = 12;
// Large enough that reading and signing one takes a while.
constexpr size_t kMessageBytes = 64 * 1024;
// The host acts at a moment within about the time the run takes.
constexpr int kLatestActMs = 60;

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One append as the host makes it: open, write, close. True when the host
// saw its write succeed.
bool Append(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(fd) == 0 && ok;
}

// What the host did to its message, and what it saw succeed.
struct HostWork {
  std::vector<std::string> lines;  // lines it wrote, each to be found in the message
  bool whole = false;              // they are the whole message it wrote
  bool deleted = false;
};

using Behaviour = std::function<void(const std::string& path, int actAtMs, std::atomic<bool>* stop,
                                     HostWork* work)>;

void AppendingForTheWholeRun(const std::string& path, int, std::atomic<bool>*, HostWork* w) {
  // Long enough to outlast the run's first try at the message.
  for (int k = 0; k < 150; ++k) {
    const std::string line = "Appended by the host, line " + std::to_string(k);
    if (Append(path, line + "\r\n")) w->lines.push_back(line);
    SleepMs(2);
  }
}

void OneAppend(const std::string& path, int at, std::atomic<bool>*, HostWork* w) {
  SleepMs(at);
  const std::string line = "One line appended by the host";
  if (Append(path, line + "\r\n")) w->lines.push_back(line);
}

void ReplacedByRename(const std::string& path, int at, std::atomic<bool>*, HostWork* w) {
  SleepMs(at);
  const std::string temp = path + ".host";
  std::vector<std::string> lines;
  for (int k = 0; k < 40; ++k) lines.push_back("Written anew by the host, line " + std::to_string(k));
  WriteFile(temp, DosLines(lines));
  if (rename(temp.c_str(), path.c_str()) == 0) {
    w->lines = lines;
    w->whole = true;
  }
}

void RewrittenSlowlyInPlace(const std::string& path, int at, std::atomic<bool>*, HostWork* w) {
  SleepMs(at);
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<std::string> lines;
  bool ok = true;
  for (int k = 0; k < 20 && ok; ++k) {
    const std::string line = "Received slowly, line " + std::to_string(k) + "\r\n";
    ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (ok) lines.push_back(line.substr(0, line.size() - 2));
    SleepMs(4);
  }
  if (close(fd) == 0) {
    w->lines = lines;
    w->whole = true;
  }
}

void Deleted(const std::string& path, int at, std::atomic<bool>*, HostWork* w) {
  SleepMs(at);
  w->deleted = unlink(path.c_str()) == 0;
}

// A station of messages from AB1CD, each of about kMessageBytes.
void FillStation(Station* s) {
  for (int n = 1; n <= kMessages; ++n) {
    std::vector<std::string> lines;
    for (size_t size = 0, k = 0; size < kMessageBytes; ++k) {
      lines.push_back("Message " + std::to_string(n) + ", line " + std::to_string(k) +
                      ": nothing is lost, nothing is signed twice.");
      size += lines.back().size() + 2;
    }
    // Serials compare as text: all of one length.
    s->records.push_back(MakeRecord(n, "AB1CD", std::to_string(1000 + n) + "-AB1CD"));
    s->PutMessage(n, DosLines(lines));
  }
  s->WriteDirectory();
}

// Runs |trials| trials, several at a time, each on a station of its own.
void RunTrials(int trials, const std::function<void(int trial)>& trial) {
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 6; ++w)
    workers.emplace_back([&] {
      for (int t; (t = next++) < trials;) trial(t);
    });
  for (std::thread& w : workers) w.join();
}

void CheckHostBehaviour(const char* what, const Behaviour& host,
                        const RunOptions& options = RunOptions()) {
  std::mutex m;
  int waited = 0;
  RunTrials(24, [&](int trial) {
    SCOPED_TRACE(std::string(what) + ", trial " + std::to_string(trial));
    std::mt19937 random(static_cast<unsigned>(trial * 7919 + 17));
    Station s;
    FillStation(&s);
    const int target = 1 + static_cast<int>(random() % kMessages);
    const std::string targetPath = s.mailDir() + MessageFileName(target);
    const int at = static_cast<int>(random() % kLatestActMs);
    std::atomic<bool> stop{false};
    HostWork work;
    InstallProgram(s);
    std::thread writer([&] { host(targetPath, at, &stop, &work); });
    const ProgramResult first = RunPenmark(s, options);
    stop = true;
    writer.join();
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    if (first.out.find("is being written by the host") != std::string::npos) {
      std::lock_guard<std::mutex> lock(m);
      ++waited;
    }
    bool exists = false;
    const std::string afterFirst = s.GetMessage(target, &exists);
    for (const std::string& line : work.lines)
      EXPECT_NE(afterFirst.find(line + "\r\n"), std::string::npos) << "lost: " << line;
    EXPECT_FALSE(work.deleted && exists) << "a deleted message came back";
    for (int n = 1; n <= kMessages; ++n) EXPECT_LE(Occurrences(s.GetMessage(n), kCopy), 1) << n;

    const ProgramResult again = RunPenmark(s, options);
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    for (int n = 1; n <= kMessages; ++n) {
      const std::string text = s.GetMessage(n, &exists);
      if (n == target && work.deleted) {
        EXPECT_FALSE(exists);
        continue;
      }
      // A message the host wrote anew after it was signed holds what the
      // host wrote: it is the host's, and signing it again would sign twice.
      if (n == target && work.whole && text == DosLines(work.lines)) {
        EXPECT_NE(first.out.find("Signing message #" + std::to_string(n) + " using call AB1CD"),
                  std::string::npos)
            << "unsigned, and not signed before the host wrote it";
        continue;
      }
      EXPECT_EQ(Occurrences(text, kCopy), 1) << "message " << n;
    }
    for (const std::string& line : work.lines)
      EXPECT_NE(s.GetMessage(target).find(line + "\r\n"), std::string::npos) << "lost: " << line;
    EXPECT_TRUE(NoTemporaryFiles(s));
  });
  // Not an assertion: how often the host was still at work when the run gave up.
  if (waited) std::printf("%s: %d trial(s) left a message for the next run\n", what, waited);
}

TEST(HostWrites, AppendingForTheWholeRun) {
  CheckHostBehaviour("appending for the whole run", AppendingForTheWholeRun);
}
TEST(HostWrites, OneAppendAtARandomMoment) { CheckHostBehaviour("one append", OneAppend); }
TEST(HostWrites, ReplacedByRenameAtARandomMoment) {
  CheckHostBehaviour("replaced by rename", ReplacedByRename);
}
TEST(HostWrites, TruncatedAndRewrittenSlowlyInPlace) {
  CheckHostBehaviour("rewritten slowly in place", RewrittenSlowlyInPlace);
}
TEST(HostWrites, DeletedAtARandomMoment) { CheckHostBehaviour("deleted", Deleted); }

}  // namespace

namespace {

// A host receiving more of |path| until |stop|: it holds the file open
// for writing from now on and adds a line every few milliseconds.
std::thread ReceiveUntil(const std::string& path, std::atomic<bool>* stop, HostWork* work) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  return std::thread([=] {
    for (int k = 0; !*stop; ++k) {
      const std::string line = "Still arriving, line " + std::to_string(k) + "\r\n";
      if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()))
        work->lines.push_back(line.substr(0, line.size() - 2));
      SleepMs(5);
    }
    close(fd);
  });
}

// Three small messages from AB1CD.
void ThreeMessages(Station* s) {
  for (int n = 1; n <= 3; ++n) {
    s->records.push_back(MakeRecord(n, "AB1CD", std::to_string(1000 + n) + "-AB1CD"));
    s->PutMessage(n, DosLines({"Message " + std::to_string(n) + "."}));
  }
  s->WriteDirectory();
}

TEST(HostWrites, AMessageStillChangingIsLeftForTheNextRunWithEverythingAfterIt) {
  const std::string library = FakeTimeLibrary();
  if (library.empty()) GTEST_SKIP() << "libfaketime is not installed";
  Station s;
  ThreeMessages(&s);
  s.Put("PENMARK.BID", "1000");
  std::atomic<bool> stop{false};
  HostWork work;
  std::thread host = ReceiveUntil(s.mailDir() + MessageFileName(2), &stop, &work);
  // The run's clock ten times as fast: ten seconds of waiting in one.
  RunOptions fast;
  fast.env = {"LD_PRELOAD=" + library, "FAKETIME=+0 x10",
              "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  const ProgramResult r = RunPenmark(s, fast);
  stop = true;
  host.join();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Signing message #1 using call AB1CD...Signed.\n"
            "Message #2 is being written by the host; left for the next run.\n"
            "\n1 message(s) signed.\n\n");
  EXPECT_EQ(s.Get("PENMARK.BID"), "1001");
  EXPECT_EQ(s.GetMessage(3), DosLines({"Message 3."}));
  std::vector<std::string> two = {"Message 2."};
  two.insert(two.end(), work.lines.begin(), work.lines.end());
  EXPECT_EQ(s.GetMessage(2), DosLines(two));
  // Once the host is done, the next run signs the rest.
  const ProgramResult again = RunPenmark(s);
  EXPECT_EQ(again.out,
            "Signing message #2 using call AB1CD...Signed.\n"
            "Signing message #3 using call AB1CD...Signed.\n"
            "\n2 message(s) signed.\n\n");
  two.push_back(kCopy);
  EXPECT_EQ(s.GetMessage(2), DosLines(two));
}

// The run under strace, with |inject| applied to the calls on the station's
// MAIL/ only: it holds the run at a chosen step while a host acts.
RunOptions HeldInMail(const Station& s, const std::string& inject) {
  std::string mail = s.mailDir();
  mail.pop_back();  // strace names a directory without its last "/"
  RunOptions traced;
  traced.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null", "-P", mail, "-e", "inject=" + inject};
  traced.env = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak checker cannot run under ptrace
  return traced;
}

// A host that found the message by its name just before the run swapped
// the new text in holds the old file, and may open it for writing only
// after the swap. Here the host holds it from the start (an O_PATH
// descriptor) and opens it once the new text has the name, while the run
// is held in its flush of MAIL/ (strace delays it): its line must end up in
// the message, signed once.
TEST(HostWrites, AHostThatOpensTheOldFileAfterTheSwapWritesIntoTheMessage) {
  if (std::system("strace -f -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace here (not installed or no ptrace)";
  Station s;
  s.records.push_back(MakeRecord(1, "AB1CD", "1001-AB1CD"));
  s.PutMessage(1, DosLines({"Message 1."}));
  s.WriteDirectory();
  const std::string path = s.mailDir() + MessageFileName(1);
  const int held = open(path.c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct stat old;
  ASSERT_EQ(fstat(held, &old), 0);
  std::atomic<bool> wrote{false};
  std::thread host([&] {
    struct stat now;
    for (int waited = 0; waited < 10000; ++waited, SleepMs(1))
      if (stat(path.c_str(), &now) == 0 && now.st_ino != old.st_ino) break;
    const std::string line = "Written by a host that came late\r\n";
    const int fd = open(("/proc/self/fd/" + std::to_string(held)).c_str(),
                        O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    wrote = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
  });
  RunOptions traced = HeldInMail(s, "fsync:delay_enter=400000");
  const ProgramResult r = RunPenmark(s, traced);
  host.join();
  close(held);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(wrote) << "the host's write failed";
  EXPECT_EQ(s.GetMessage(1),
            DosLines({"Message 1.", "Written by a host that came late", kCopy}));
  EXPECT_TRUE(NoTemporaryFiles(s));
}

// A host that rewrites a message by deleting it and renaming a new file to
// its name, just while the run signs it: the run's replace finds it gone,
// and the run's own changes of MAIL/ since then (its temporary file
// removed) do not hide that the host is at work there; the new file is
// waited for and signed. strace holds each flush to disk, so that the host
// deletes the message while the new text is being written.
TEST(HostWrites, AMessageDeletedWhileItIsSignedAndRenamedBackIsSigned) {
  if (std::system("strace -f -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace here (not installed or no ptrace)";
  Station s;
  s.records.push_back(MakeRecord(1, "AB1CD", "1001-AB1CD"));
  s.PutMessage(1, DosLines({"Message 1."}));
  s.WriteDirectory();  // long ago: only the host's delete tells that it is at work
  const std::string path = s.mailDir() + MessageFileName(1);
  const std::string temporary = s.mailDir() + "PENMARK.$$$";
  struct stat original;
  ASSERT_EQ(stat(path.c_str(), &original), 0);
  bool deleted = false, inTime = false;
  std::thread host([&] {
    for (int waited = 0; waited < 30000 && !FileThere(temporary); ++waited) SleepMs(1);
    WriteFile(path + ".new", DosLines({"Written anew."}));
    // The message as the host wrote it, while the run still writes its new text.
    struct stat now;
    inTime = stat(path.c_str(), &now) == 0 && now.st_ino == original.st_ino;
    deleted = unlink(path.c_str()) == 0;
    inTime = inTime && FileThere(temporary);
    SleepMs(1000);  // the host's own pace between its DEL and its REN
    EXPECT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
  });
  RunOptions traced = HeldInMail(s, "fsync:delay_enter=1000000");
  const ProgramResult r = RunPenmark(s, traced);
  host.join();
  ASSERT_TRUE(deleted);
  ASSERT_TRUE(inTime) << "the host deleted the message after the run's replace, not during it";
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Signing message #1 using call AB1CD...Signed.\n\n1 message(s) signed.\n\n");
  EXPECT_EQ(s.GetMessage(1), DosLines({"Written anew.", kCopy}));
  EXPECT_EQ(s.Get("PENMARK.BID"), "1001");
  EXPECT_TRUE(NoTemporaryFiles(s));
}

// A lease on the file |inode| (the one the run holds while it swaps the new
// text in), as a line of /proc/locks shows it.
bool LeaseHeldOn(ino_t inode) {
  std::istringstream locks(ReadFile("/proc/locks"));
  const std::string file = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find(" LEASE ") != std::string::npos && line.find(file) != std::string::npos) return true;
  return false;
}

// A host that opens the message by its name while the run swaps the new
// text in: a writer that does not wait (it breaks the run's lease, tries
// again, and gets the new file, which has the name by then), and beside it
// in the second case one that waits for the old file (it opened it just
// before the swap). strace holds the run before and after the swap. A file
// a host wrote into is never removed: the first writer's line is in the
// signed message; the second's is in the old file, kept as PENMARK.OLD, and
// the run ends with an error that says so.
TEST(HostWrites, AWriterThatComesInTheMomentOfTheSwapLosesNothing) {
  if (std::system("strace -f -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace here (not installed or no ptrace)";
  bool locksReadable = false;
  ReadFile("/proc/locks", &locksReadable);  // empty when nobody holds a lock
  if (!locksReadable) GTEST_SKIP() << "/proc/locks cannot be read here";
  for (bool waitingWriterToo : {false, true}) {
    SCOPED_TRACE(waitingWriterToo ? "two writers" : "one writer");
    Station s;
    s.records.push_back(MakeRecord(1, "AB1CD", "1001-AB1CD"));
    s.PutMessage(1, DosLines({"Message 1."}));
    s.WriteDirectory();
    const std::string path = s.mailDir() + MessageFileName(1);
    struct stat old;
    ASSERT_EQ(stat(path.c_str(), &old), 0);
    std::atomic<bool> done{false};
    auto awaitLease = [&] {
      while (!done && !LeaseHeldOn(old.st_ino)) SleepMs(1);
    };
    const std::string quick = "Written by a writer that does not wait";
    const std::string patient = "Written by a writer that waits";
    std::atomic<bool> quickWrote{false}, patientWrote{false};
    std::thread noWait([&] {
      awaitLease();
      int fd = -1;
      while (!done && (fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC)) < 0)
        SleepMs(1);
      if (fd < 0) return;
      const std::string line = quick + "\r\n";
      quickWrote = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      close(fd);
    });
    std::thread waits([&] {
      if (!waitingWriterToo) return;
      awaitLease();
      const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);  // waits for the lease
      if (fd < 0) return;
      const std::string line = patient + "\r\n";
      patientWrote = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      close(fd);
    });
    RunOptions traced = HeldInMail(s, "renameat2:delay_enter=300000:delay_exit=300000:when=1");
    const ProgramResult r = RunPenmark(s, traced);
    done = true;
    noWait.join();
    waits.join();
    ASSERT_TRUE(quickWrote) << "the writer that does not wait never wrote";
    EXPECT_EQ(s.GetMessage(1), DosLines({"Message 1.", kCopy, quick}));
    if (waitingWriterToo) {
      ASSERT_TRUE(patientWrote);
      EXPECT_EQ(r.exitCode, 255);
      EXPECT_NE(r.out.find("was written by two writers while it was signed"), std::string::npos)
          << r.out;
      EXPECT_EQ(ReadFile(s.mailDir() + "PENMARK.OLD"), DosLines({"Message 1.", patient}));
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      EXPECT_FALSE(FileThere(s.mailDir() + "PENMARK.OLD"));
    }
    // Signed once: the next run finds it done.
    HostWroteLongAgo(s.root());
    EXPECT_EQ(RunPenmark(s).out, "\nNo messages signed.\n");
    EXPECT_EQ(Occurrences(s.GetMessage(1), kCopy), 1);
    EXPECT_TRUE(NoTemporaryFiles(s));
  }
}

TEST(HostWrites, ARecordAddedDuringTheScanWithoutItsFileYetIsLeftForTheNextRun) {
  Station s;
  ThreeMessages(&s);
  // While the run waits for the host to finish message 1, the host adds
  // message 4 to its directory, and has not written the file yet.
  std::atomic<bool> stop{false};
  HostWork work;
  std::thread host = ReceiveUntil(s.mailDir() + MessageFileName(1), &stop, &work);
  std::thread adder([&] {
    SleepMs(150);
    s.records.push_back(MakeRecord(4, "AB1CD", "1004-AB1CD"));
    unsigned char raw[kDirectoryRecordSize];
    EncodeDirectoryRecord(s.records.back(), raw);
    int fd = open((s.root() + "QUAYNET.DMS").c_str(), O_WRONLY | O_APPEND);
    EXPECT_EQ(write(fd, raw, sizeof raw), static_cast<ssize_t>(sizeof raw));
    close(fd);
    SleepMs(150);
    stop = true;
  });
  const ProgramResult r = RunPenmark(s);
  adder.join();
  host.join();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Signing message #1 using call AB1CD...Signed.\n"
            "Signing message #2 using call AB1CD...Signed.\n"
            "Signing message #3 using call AB1CD...Signed.\n"
            "Message #4 is being written by the host; left for the next run.\n"
            "\n3 message(s) signed.\n\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(s.Get("PENMARK.BID"), "1003");
  s.PutMessage(4, DosLines({"Message 4."}));
  const ProgramResult again = RunPenmark(s);
  EXPECT_EQ(again.out, "Signing message #4 using call AB1CD...Signed.\n\n1 message(s) signed.\n\n");
}

// Appends |record| to the station's QUAYNET.DMS as the host does.
void AppendRecord(const Station& s, const DirectoryRecord& record) {
  unsigned char raw[kDirectoryRecordSize];
  EncodeDirectoryRecord(record, raw);
  const int fd = open((s.root() + "QUAYNET.DMS").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, raw, sizeof raw), static_cast<ssize_t>(sizeof raw));
  close(fd);
}

// The host writes a record first and its message file a moment later, or
// rewrites a message by deleting it and renaming a new file to its name: a
// run started in the gap waits for the file and signs it. A record written
// long ago whose file is missing is "not found" at once, and passed.
TEST(HostWrites, AFileThatComesJustAfterItsRecordIsSigned) {
  enum class Host { kRecordThenFile, kDeleteThenRename, kLongAgo };
  const struct {
    const char* name;
    Host host;
    int gapMs;
  } cases[] = {
      {"record, then the file 1 s later", Host::kRecordThenFile, 1000},
      {"record, then the file 3 s later", Host::kRecordThenFile, 3000},
      {"an old message deleted, renamed back 2 s later", Host::kDeleteThenRename, 2000},
      {"an old record whose file is missing", Host::kLongAgo, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Station s;
    ThreeMessages(&s);
    const std::string third = s.mailDir() + MessageFileName(3);
    const std::string fourth = s.mailDir() + MessageFileName(4);
    const std::vector<std::string> hostText = {"Written by the host."};
    if (c.host == Host::kRecordThenFile) {
      AppendRecord(s, MakeRecord(4, "AB1CD", "1004-AB1CD"));
    } else if (c.host == Host::kDeleteThenRename) {
      WriteFile(third + ".new", DosLines(hostText));
      HostWroteLongAgo(s.root());
      ASSERT_EQ(unlink(third.c_str()), 0);
    } else {
      s.records.push_back(MakeRecord(4, "AB1CD", "1004-AB1CD"));
      s.WriteDirectory();
    }
    std::thread host([&] {
      if (c.host == Host::kLongAgo) return;
      SleepMs(c.gapMs);
      if (c.host == Host::kRecordThenFile) {
        WriteFile(fourth + ".new", DosLines(hostText));
        EXPECT_EQ(rename((fourth + ".new").c_str(), fourth.c_str()), 0);
      } else {
        EXPECT_EQ(rename((third + ".new").c_str(), third.c_str()), 0);
      }
    });
    const ProgramResult r = RunPenmark(s);
    host.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (c.host == Host::kLongAgo) {
      EXPECT_EQ(r.err, "Error! File not found ! (" + s.mailDir() + "00000004.MES)\n");
      EXPECT_EQ(r.out,
                "Signing message #1 using call AB1CD...Signed.\n"
                "Signing message #2 using call AB1CD...Signed.\n"
                "Signing message #3 using call AB1CD...Signed.\n"
                "\n3 message(s) signed.\n\n");
      // Passed for good: a file that comes afterwards is not signed.
      s.PutMessage(4, DosLines(hostText));
      EXPECT_EQ(RunPenmark(s).out, "\nNo messages signed.\n");
      EXPECT_EQ(s.GetMessage(4), DosLines(hostText));
    } else {
      const int late = c.host == Host::kDeleteThenRename ? 3 : 4;
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out.find("Signing message #" + std::to_string(late) +
                           " using call AB1CD...Signed.\n"),
                std::string::npos)
          << r.out;
      EXPECT_EQ(s.GetMessage(late), DosLines({hostText[0], kCopy}));
    }
    for (int n = 1; n <= 2; ++n)
      EXPECT_EQ(s.GetMessage(n), DosLines({"Message " + std::to_string(n) + ".", kCopy}));
    EXPECT_EQ(s.Get("PENMARK.BID"), c.host == Host::kDeleteThenRename ? "1003" : "1004");
    EXPECT_TRUE(NoTemporaryFiles(s));
  }
}

// Under a clock that stands still (libfaketime's frozen clock, as the
// output comparisons run the program) a wait still ends: each pause counts.
TEST(HostWrites, AWaitEndsUnderAClockThatStandsStill) {
  const std::string library = FakeTimeLibrary();
  if (library.empty()) GTEST_SKIP() << "libfaketime is not installed";
  Station s;
  ThreeMessages(&s);
  AppendRecord(s, MakeRecord(4, "AB1CD", "1004-AB1CD"));
  const std::string fourth = s.mailDir() + MessageFileName(4);
  char now[32];
  const time_t t = time(nullptr);
  struct tm utc;
  strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S", gmtime_r(&t, &utc));
  std::thread host([&] {
    SleepMs(1000);
    WriteFile(fourth + ".new", DosLines({"Written by the host."}));
    EXPECT_EQ(rename((fourth + ".new").c_str(), fourth.c_str()), 0);
  });
  RunOptions options;
  options.env = {"LD_PRELOAD=" + library, std::string("FAKETIME=") + now, "TZ=UTC",
                 "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  options.wrapper = {"timeout", "120"};  // an endless wait fails instead of hanging the tests
  const ProgramResult r = RunPenmark(s, options);
  host.join();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(s.GetMessage(4), DosLines({"Written by the host.", kCopy}));
  EXPECT_EQ(s.Get("PENMARK.BID"), "1004");
}

// DOSBox sets QUAYNET.DMS's new length before it writes the record's bytes:
// a run that meets the record of NUL bytes at the end waits for its bytes;
// when they do not come, the scan ends before it, and the next run signs it.
TEST(HostWrites, ARecordOfNulBytesAtTheEndIsWaitedForOrLeftForTheNextRun) {
  const std::string library = FakeTimeLibrary();
  for (bool written : {true, false}) {
    SCOPED_TRACE(written ? "written 1 s later" : "never written during the run");
    if (!written && library.empty()) GTEST_SKIP() << "libfaketime is not installed";
    Station s;
    ThreeMessages(&s);
    s.PutMessage(4, DosLines({"Message 4."}));
    const std::string dms = s.root() + "QUAYNET.DMS";
    ASSERT_EQ(truncate(dms.c_str(), 4 * kDirectoryRecordSize), 0);
    std::thread host([&] {
      if (!written) return;
      SleepMs(1000);
      unsigned char raw[kDirectoryRecordSize];
      EncodeDirectoryRecord(MakeRecord(4, "AB1CD", "1004-AB1CD"), raw);
      const int fd = open(dms.c_str(), O_WRONLY | O_CLOEXEC);
      EXPECT_EQ(pwrite(fd, raw, sizeof raw, 3 * kDirectoryRecordSize),
                static_cast<ssize_t>(sizeof raw));
      close(fd);
    });
    RunOptions options;
    if (!written)  // ten seconds of waiting in one
      options.env = {"LD_PRELOAD=" + library, "FAKETIME=+0 x10",
                     "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    const ProgramResult r = RunPenmark(s, options);
    host.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string three =
        "Signing message #1 using call AB1CD...Signed.\n"
        "Signing message #2 using call AB1CD...Signed.\n"
        "Signing message #3 using call AB1CD...Signed.\n";
    if (written) {
      EXPECT_EQ(r.out, three +
                           "Signing message #4 using call AB1CD...Signed.\n"
                           "\n4 message(s) signed.\n\n");
    } else {
      EXPECT_EQ(r.out, three +
                           "The last record of QUAYNET.DMS is still being written by the host; "
                           "left for the next run.\n"
                           "\n3 message(s) signed.\n\n");
      EXPECT_EQ(s.GetMessage(4), DosLines({"Message 4."}));
      s.records.push_back(MakeRecord(4, "AB1CD", "1004-AB1CD"));
      s.WriteDirectory();
      EXPECT_EQ(RunPenmark(s).out,
                "Signing message #4 using call AB1CD...Signed.\n\n1 message(s) signed.\n\n");
    }
    EXPECT_EQ(s.GetMessage(4), DosLines({"Message 4.", kCopy}));
    EXPECT_EQ(s.Get("PENMARK.BID"), "1004");
  }
}

// A directory of other stations' messages (their senders are not the
// callsigns of their BIDs: no rule selects them) with the station's own
// among them.
// On tmpfs where there is one: the scan of many messages takes no time on
// disk flushes.
std::unique_ptr<Station> FastStation() {
  return access("/dev/shm", W_OK) == 0 ? std::make_unique<Station>("/dev/shm/")
                                       : std::make_unique<Station>();
}

struct BusyDirectory {
  static constexpr int kOthers = 1000;  // in front, purged by the host
  static constexpr int kOwn = 400;
  std::unique_ptr<Station> station = FastStation();
  Station& s = *station;
  std::string bytes;  // QUAYNET.DMS as written
  BusyDirectory() {
    for (int k = 0; k < kOthers; ++k)
      s.records.push_back(MakeRecord(90000 + k, "OT1ER", std::to_string(100000 + k) + "-NO1NE"));
    for (int n = 1; n <= kOwn; ++n) {
      s.records.push_back(MakeRecord(n, "AB1CD", std::to_string(100000 + n) + "-AB1CD"));
      s.PutMessage(n, DosLines({"Own message " + std::to_string(n) + "."}));
      for (int k = 0; k < 9; ++k)
        s.records.push_back(MakeRecord(80000 + n * 10 + k, "OT1ER", "1-NO1NE"));
    }
    s.WriteDirectory();
    bytes = s.Get("QUAYNET.DMS");
  }
  void ExpectEveryOwnMessageSignedOnce() const {
    for (int n = 1; n <= kOwn; ++n)
      EXPECT_EQ(s.GetMessage(n), DosLines({"Own message " + std::to_string(n) + ".", kCopy})) << n;
  }
};

TEST(HostWrites, DirectoryPurgedDuringTheScanLosesNothing) {
  for (bool byRename : {false, true}) {
    SCOPED_TRACE(byRename ? "replaced by rename" : "rewritten in place");
    auto d = std::make_unique<BusyDirectory>();
    const std::string dms = d->s.root() + "QUAYNET.DMS";
    // The scan waits at the first own message while the host writes it; the
    // host purges the others in front meanwhile.
    std::atomic<bool> stop{false};
    HostWork work;
    std::thread host = ReceiveUntil(d->s.mailDir() + MessageFileName(1), &stop, &work);
    std::thread purger([&] {
      SleepMs(200);
      const std::string kept = d->bytes.substr(BusyDirectory::kOthers * kDirectoryRecordSize);
      if (byRename) {
        WriteFile(dms + ".new", kept);
        EXPECT_EQ(rename((dms + ".new").c_str(), dms.c_str()), 0);
      } else {
        WriteFile(dms, kept);
      }
      SleepMs(100);
      stop = true;
    });
    const ProgramResult r = RunPenmark(d->s);
    purger.join();
    host.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const ProgramResult again = RunPenmark(d->s);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    for (int n = 2; n <= BusyDirectory::kOwn; ++n)
      EXPECT_EQ(d->s.GetMessage(n), DosLines({"Own message " + std::to_string(n) + ".", kCopy})) << n;
  }
}

// The host compacts QUAYNET.DMS in place while a run signs: once the first
// own message is signed it moves every record down by 100 (pwrite), and
// then cuts the file, or appends as many records as keep its size, or does
// it one record at a time. A run that read on where it had read before
// would pass over the records moved below its place, and its mark past
// their messages for good. After the run and one more, every own message
// still in QUAYNET.DMS is signed exactly once.
TEST(HostWrites, DirectoryCompactedInPlaceLosesNothing) {
  enum class Compaction { kShiftThenCut, kShiftKeepingTheSize, kSlowly };
  const struct {
    const char* name;
    Compaction how;
  } cases[] = {
      {"moved down, then cut", Compaction::kShiftThenCut},
      {"moved down, records added to keep the size", Compaction::kShiftKeepingTheSize},
      {"moved down one record at a time, then cut", Compaction::kSlowly},
  };
  constexpr int kRecords = 2000, kShift = 100;
  constexpr size_t kRecord = kDirectoryRecordSize;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto station = FastStation();
    Station& s = *station;
    // Own messages at every fourth number, the others' between them.
    auto record = [](int n) {
      return n % 4 == 0 ? MakeRecord(n, "AB1CD", std::to_string(100000 + n) + "-AB1CD")
                        : MakeRecord(n, "OT1ER", std::to_string(100000 + n) + "-NO1NE");
    };
    for (int n = 1; n <= kRecords + kShift; ++n) {
      if (n <= kRecords) s.records.push_back(record(n));
      if (n % 4 == 0) s.PutMessage(n, DosLines({"Own message " + std::to_string(n) + "."}));
    }
    s.WriteDirectory();
    const std::string dms = s.root() + "QUAYNET.DMS";
    std::string added;  // the records that keep the size
    for (int n = kRecords + 1; n <= kRecords + kShift; ++n) {
      unsigned char raw[kRecord];
      EncodeDirectoryRecord(record(n), raw);
      added.append(reinterpret_cast<const char*>(raw), kRecord);
    }
    // The host waits for a message to be signed (or the run to end).
    std::atomic<bool> ended{false};
    auto awaitSigned = [&](int n) {
      const std::string path = s.mailDir() + MessageFileName(n);
      while (!ended && ReadFile(path).find(kCopy) == std::string::npos) SleepMs(1);
    };
    std::thread host([&] {
      awaitSigned(4);
      const std::string bytes = ReadFile(dms);
      const int fd = open(dms.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      const std::string moved = bytes.substr(kShift * kRecord);
      if (c.how == Compaction::kSlowly) {
        for (size_t at = 0; at < moved.size(); at += kRecord) {
          EXPECT_EQ(pwrite(fd, moved.data() + at, kRecord, static_cast<off_t>(at)),
                    static_cast<ssize_t>(kRecord));
          if (at % (20 * kRecord) == 0) SleepMs(1);
        }
      } else {
        EXPECT_EQ(pwrite(fd, moved.data(), moved.size(), 0), static_cast<ssize_t>(moved.size()));
      }
      // The end is put right once the run has read on past its first records.
      awaitSigned(800);
      if (c.how == Compaction::kShiftKeepingTheSize) {
        EXPECT_EQ(pwrite(fd, added.data(), added.size(), static_cast<off_t>(moved.size())),
                  static_cast<ssize_t>(added.size()));
      } else {
        EXPECT_EQ(ftruncate(fd, static_cast<off_t>(moved.size())), 0);
      }
      close(fd);
    });
    const ProgramResult r = RunPenmark(s);
    ended = true;
    host.join();
    // A run that found the file changing too often ends as a fatal end; the
    // next one signs the rest.
    EXPECT_TRUE(r.exitCode == 0 || r.err == "Fatal Error: QUAYNET.DMS keeps changing.\n")
        << r.exitCode << "\n" << r.err;
    const ProgramResult again = RunPenmark(s);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    const int last = c.how == Compaction::kShiftKeepingTheSize ? kRecords + kShift : kRecords;
    int unsigned_ = 0, twice = 0;
    for (int n = kShift + 4; n <= last; n += 4) {
      const int copies = Occurrences(s.GetMessage(n), kCopy);
      unsigned_ += copies == 0;
      twice += copies > 1;
    }
    EXPECT_EQ(unsigned_, 0) << "own messages in QUAYNET.DMS never signed";
    EXPECT_EQ(twice, 0) << "own messages signed more than once";
    EXPECT_TRUE(NoTemporaryFiles(s));
  }
}

TEST(HostWrites, ADirectoryThatKeepsShrinkingEndsTheRun) {
  BusyDirectory d;
  const std::string dms = d.s.root() + "QUAYNET.DMS";
  std::atomic<bool> stop{false};
  // The host drops its last record again and again.
  std::thread purger([&] {
    for (size_t size = d.bytes.size(); !stop && size > kDirectoryRecordSize; size -= kDirectoryRecordSize) {
      EXPECT_EQ(truncate(dms.c_str(), static_cast<off_t>(size - kDirectoryRecordSize)), 0);
      SleepMs(5);
    }
  });
  const ProgramResult r = RunPenmark(d.s);
  stop = true;
  purger.join();
  EXPECT_EQ(r.exitCode, 255) << r.out.substr(0, 3000);
  EXPECT_EQ(r.err, "Fatal Error: QUAYNET.DMS keeps changing.\n");
  EXPECT_TRUE(NoTemporaryFiles(d.s));
  // Every message is as it was or signed once: the next run signs the rest.
  WriteFile(dms, d.bytes);
  const ProgramResult again = RunPenmark(d.s);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  d.ExpectEveryOwnMessageSignedOnce();
}

}  // namespace

namespace {

// Where no lease can be had (a network file system, many FUSE ones, a
// message of another owner without CAP_LEASE), a host that holds its
// message open for writing is found among the open files that /proc shows.
// Here a library preloaded into the run refuses every lease, as such a file
// system does, and on request hides /proc from the run too.
std::vector<std::string> WithoutLeases(bool hideProc) {
  std::vector<std::string> env = {"LD_PRELOAD=" PENMARK_NO_LEASE_PRELOAD,
                                  "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1"};
  if (hideProc) env.push_back("NO_LEASE_HIDE_PROC=1");
  return env;
}

// A host receiving a message slowly, as over the radio: it holds the file
// open for writing and adds a line every 600 ms, three in all. When it finds
// another file at the message's name (the run replaced the message while the
// host held it), it adds one more line and lets go; so it does when the run
// has ended.
void ReceiveSlowly(int fd, const std::string& path, std::atomic<bool>* stop, HostWork* w) {
  struct stat held, named;
  bool ok = fstat(fd, &held) == 0;
  for (int k = 0, sinceLineMs = 600; ok && k < 3 && !*stop; SleepMs(5), sinceLineMs += 5) {
    const bool replaced = stat(path.c_str(), &named) == 0 && named.st_ino != held.st_ino;
    if (!replaced && sinceLineMs < 600) continue;
    const std::string line = (replaced ? "Written after the message was replaced, line "
                                       : "Received slowly, line ") + std::to_string(k);
    ok = write(fd, (line + "\r\n").data(), line.size() + 2) == static_cast<ssize_t>(line.size() + 2);
    if (ok) w->lines.push_back(line);
    if (replaced) break;
    ++k;
    sinceLineMs = 0;
  }
  close(fd);
}

// The hosts of the trials above, where no lease can be had.
TEST(HostWrites, WithoutLeasesTheHostsAboveLoseNothing) {
  RunOptions options;
  options.env = WithoutLeases(false);
  const struct {
    const char* what;
    Behaviour host;
  } hosts[] = {
      {"without leases, appending for the whole run", AppendingForTheWholeRun},
      {"without leases, one append", OneAppend},
      {"without leases, replaced by rename", ReplacedByRename},
      {"without leases, rewritten slowly in place", RewrittenSlowlyInPlace},
  };
  for (const auto& h : hosts) CheckHostBehaviour(h.what, h.host, options);
}

struct LeaselessCase {
  const char* name;
  bool openBeforeTheRun;  // else by its name at a random moment within the run's first 60 ms
  bool hideProc;
};

TEST(HostWrites, WithoutLeasesAHostThatHoldsItsMessageOpenLosesNothing) {
  const LeaselessCase cases[] = {
      {"held open from before the run", true, false},
      {"opened at a random moment of the run", false, false},
      // Neither leases nor /proc: the run cannot see the host, and the
      // trials must see what that loses.
      {"held open from before the run, /proc hidden", true, true},
      {"opened at a random moment of the run, /proc hidden", false, true},
  };
  for (const LeaselessCase& c : cases) {
    std::mutex m;
    int lostTrials = 0, lostLines = 0, lines = 0;
    constexpr int kTrials = 24;
    RunTrials(kTrials, [&](int trial) {
      SCOPED_TRACE(std::string(c.name) + ", trial " + std::to_string(trial));
      std::mt19937 random(static_cast<unsigned>(trial * 7919 + 29));
      Station s;
      FillStation(&s);
      const int target = 1 + static_cast<int>(random() % kMessages);
      const std::string path = s.mailDir() + MessageFileName(target);
      const int at = static_cast<int>(random() % kLatestActMs);
      InstallProgram(s);
      std::atomic<bool> stop{false};
      HostWork work;
      int fd = c.openBeforeTheRun ? open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC) : -1;
      std::thread host([&] {
        if (!c.openBeforeTheRun) {
          SleepMs(at);
          fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        }
        if (fd >= 0) ReceiveSlowly(fd, path, &stop, &work);
      });
      RunOptions options;
      options.env = WithoutLeases(c.hideProc);
      const ProgramResult first = RunPenmark(s, options);
      stop = true;
      host.join();
      EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
      for (int n = 1; n <= kMessages; ++n) EXPECT_LE(Occurrences(s.GetMessage(n), kCopy), 1) << n;
      const ProgramResult again = RunPenmark(s, options);
      EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
      for (int n = 1; n <= kMessages; ++n)
        EXPECT_EQ(Occurrences(s.GetMessage(n), kCopy), 1) << "message " << n;
      EXPECT_TRUE(NoTemporaryFiles(s));
      int lost = 0;
      const std::string text = s.GetMessage(target);
      for (const std::string& line : work.lines) {
        const bool kept = text.find(line + "\r\n") != std::string::npos;
        if (!c.hideProc) {
          EXPECT_TRUE(kept) << "lost: " << line;
        }
        lost += kept ? 0 : 1;
      }
      std::lock_guard<std::mutex> lock(m);
      lostTrials += lost > 0 ? 1 : 0;
      lostLines += lost;
      lines += static_cast<int>(work.lines.size());
    });
    std::printf("without leases, %s: %d of %d trials lost lines (%d of %d lines)\n", c.name,
                lostTrials, kTrials, lostLines, lines);
    if (c.hideProc && c.openBeforeTheRun) {
      EXPECT_GT(lostTrials, 0) << c.name << ": the trials cannot see a host's lines lost";
    }
  }
}

}  // namespace

namespace {

// A host that found the message by its name just before the run swapped the
// new text in holds the old file (an O_PATH descriptor here) and opens it
// for writing only after the swap, while the run is held in its flush of
// MAIL/ (strace delays it). It writes once the old file has the message's
// name again, or the run has ended. The run sees the host come by the lease,
// or without one by its watch on the old file and a look at /proc: the two
// are swapped back, and the host's line is in the message, signed once.
// With /proc hidden as well the run cannot see it, and the line is lost.
TEST(HostWrites, AHostThatOpensTheOldFileAfterTheSwapIsSeenWithoutLeases) {
  if (std::system("strace -f -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace here (not installed or no ptrace)";
  const struct {
    const char* name;
    bool leases;
    bool hideProc;
  } cases[] = {
      {"leases", true, false},
      {"no leases", false, false},
      {"no leases, /proc hidden", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Station s;
    s.records.push_back(MakeRecord(1, "AB1CD", "1001-AB1CD"));
    s.PutMessage(1, DosLines({"Message 1."}));
    s.WriteDirectory();
    const std::string path = s.mailDir() + MessageFileName(1);
    const int held = open(path.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct stat old;
    ASSERT_EQ(fstat(held, &old), 0);
    std::atomic<bool> ended{false}, wrote{false};
    std::thread host([&] {
      struct stat now;
      for (int waited = 0; waited < 10000; ++waited, SleepMs(1))
        if (stat(path.c_str(), &now) == 0 && now.st_ino != old.st_ino) break;
      const int fd = open(("/proc/self/fd/" + std::to_string(held)).c_str(),
                          O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd < 0) return;
      while (!ended && !(stat(path.c_str(), &now) == 0 && now.st_ino == old.st_ino)) SleepMs(1);
      const std::string line = "Written by a host that came late\r\n";
      wrote = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      close(fd);
    });
    RunOptions traced = HeldInMail(s, "fsync:delay_enter=400000");
    if (!c.leases) {
      traced.env = WithoutLeases(c.hideProc);
      traced.env[1] = "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0";
    }
    const ProgramResult r = RunPenmark(s, traced);
    ended = true;
    host.join();
    close(held);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(wrote) << "the host's write failed";
    if (c.hideProc) {
      EXPECT_EQ(s.GetMessage(1), DosLines({"Message 1.", kCopy})) << "the line was not lost";
    } else {
      EXPECT_EQ(s.GetMessage(1),
                DosLines({"Message 1.", "Written by a host that came late", kCopy}));
    }
    EXPECT_TRUE(NoTemporaryFiles(s));
  }
}

}  // namespace
