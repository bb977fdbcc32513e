// The host in a real DOS emulator: DOSBox runs a host of batch files on the
// station (mounted as C:) while PENMARK runs beside it, back to back or on
// each change of QUAYNET.DMS as a systemd path unit starts it. The host
// writes messages with ECHO > and >>, appends each record to QUAYNET.DMS
// with TYPE >> (DOSBox sets the file's new length first and writes the
// bytes at close), rewrites messages by DEL and REN, and pauses with a
// small DOS program between its writes. Afterwards, in every trial: every
// line the host wrote is in its message once, nothing is signed twice,
// after one more quiet run every own message is signed once (unless the
// host replaced it after it was signed), no temporary file or journal is
// left, and QUAYNET.DMS holds the host's records as it wrote them.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dosbox.h"
#include "sign/mail_files.h"
#include "station.h"

namespace {

constexpr char kCopy[] = "* PENMARK v 2.5";
constexpr int kMessages = 5;
constexpr int32_t kForeign = 3;  // the one message of another station
constexpr int kTrialsPerScenario = 10;
constexpr int kHostDeadlineMs = 60000;

enum class Scenario { kFileFirst, kRecordFirst, kRewrittenByDelAndRen, kAppending };
enum class Driver { kLoop, kPathUnit };

// What the host does in one trial, and what it leaves.
struct HostPlan {
  std::vector<std::string> batch;            // D:\HOST.BAT
  std::map<std::string, std::string> tools;  // the other files of D: (records)
  std::string directory;                     // QUAYNET.DMS as the host leaves it
  std::map<int32_t, std::vector<std::string>> lines;  // each message's lines, as the host left them
  std::set<int32_t> rewritten;               // messages replaced by DEL and REN
  std::map<int32_t, std::string> notes;      // what the host did to each, for a failure
  int linesWritten = 0;                      // ECHO lines in all
};

std::string MessagePath(int32_t n) { return "MAIL\\" + MessageFileName(n); }

void Pause(HostPlan* p, int ms) { p->batch.push_back("D:\\WAIT " + std::to_string(ms)); }

// ECHO lines into a message file (its name with |ext| instead of .MES),
// the first one with > (a new file), or all with >> when |append|.
void Echo(HostPlan* p, int32_t n, const std::vector<std::string>& lines, bool append,
          const std::string& ext = ".MES") {
  std::string path = MessagePath(n);
  path.replace(path.size() - 4, 4, ext);
  for (size_t k = 0; k < lines.size(); ++k) {
    p->batch.push_back("ECHO " + lines[k] + (append || k > 0 ? ">>" : ">") + path);
    ++p->linesWritten;
  }
}

void AddRecord(HostPlan* p, int32_t n) {
  const bool own = n != kForeign;
  const std::string serial = std::to_string(1000 + n);
  const DirectoryRecord r = MakeRecord(n, own ? "AB1CD" : "XY9ZZ", serial + (own ? "-AB1CD" : "-QQ1QQ"));
  unsigned char raw[kDirectoryRecordSize];
  EncodeDirectoryRecord(r, raw);
  const std::string bytes(reinterpret_cast<const char*>(raw), sizeof raw);
  const std::string name = "R" + std::to_string(n) + ".BIN";
  p->tools[name] = bytes;
  p->directory += bytes;
  p->batch.push_back("TYPE D:\\" + name + ">>QUAYNET.DMS");
}

std::vector<std::string> Lines(int32_t n, const std::string& what, int count) {
  std::vector<std::string> lines;
  for (int k = 1; k <= count; ++k)
    lines.push_back("Message " + std::to_string(n) + ", " + what + " line " + std::to_string(k) + ".");
  return lines;
}

template <typename T>
T Pick(std::mt19937* random, const std::vector<T>& from) {
  return from[(*random)() % from.size()];
}

HostPlan PlanHost(Scenario scenario, std::mt19937* random) {
  HostPlan p;
  p.batch.push_back("@ECHO OFF");
  for (int32_t n = 1; n <= kMessages; ++n) {
    const std::vector<std::string> text = Lines(n, "host", 2 + static_cast<int>((*random)() % 4));
    switch (scenario) {
      case Scenario::kFileFirst: {
        Echo(&p, n, text, false);
        AddRecord(&p, n);
        const int pause = Pick(random, std::vector<int>{0, 10, 50, 150, 300});
        Pause(&p, pause);
        p.lines[n] = text;
        p.notes[n] = "file, then record, then a pause of " + std::to_string(pause) + " ms";
        break;
      }
      case Scenario::kRecordFirst: {
        const int gap = Pick(random, std::vector<int>{0, 5, 30, 100, 300, 700, 1500});
        AddRecord(&p, n);
        Pause(&p, gap);
        Echo(&p, n, text, false);
        Pause(&p, static_cast<int>((*random)() % 100));
        p.lines[n] = text;
        p.notes[n] = "record, then the file " + std::to_string(gap) + " ms later";
        break;
      }
      case Scenario::kRewrittenByDelAndRen: {
        // The new text is ready before the record; right after the record
        // the old file goes and the new one takes its name.
        const std::vector<std::string> anew = Lines(n, "rewritten", 2 + static_cast<int>((*random)() % 4));
        const int gap = Pick(random, std::vector<int>{0, 5, 20, 60, 200});
        Echo(&p, n, text, false);
        Echo(&p, n, anew, false, ".NEW");
        AddRecord(&p, n);
        p.batch.push_back("DEL " + MessagePath(n));
        Pause(&p, gap);
        p.batch.push_back("REN MAIL\\" + MessageFileName(n).substr(0, 8) + ".NEW " + MessageFileName(n));
        Pause(&p, static_cast<int>((*random)() % 150));
        p.lines[n] = anew;
        p.rewritten.insert(n);
        p.notes[n] = "file, record, DEL, " + std::to_string(gap) + " ms, REN of the new text";
        break;
      }
      case Scenario::kAppending: {
        // The messages come one by one; between them and after the last
        // the host goes on appending to those it has.
        Echo(&p, n, text, false);
        AddRecord(&p, n);
        p.lines[n] = text;
        p.notes[n] = "file, then record, appended to for the whole run";
        const int appends = n < kMessages ? 3 : 12;
        for (int k = 0; k < appends; ++k) {
          const int32_t to = 1 + static_cast<int32_t>((*random)() % static_cast<unsigned>(n));
          const std::string line = "Message " + std::to_string(to) + ", appended line " +
                                   std::to_string(p.lines[to].size() + 1) + ".";
          Echo(&p, to, {line}, true);
          p.lines[to].push_back(line);
          Pause(&p, static_cast<int>((*random)() % 120));
        }
        break;
      }
    }
  }
  p.batch.push_back("ECHO done>D:\\HOSTDONE.TXT");
  return p;
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct RunRecord {
  double startMs = 0, endMs = 0;
  ProgramResult result;
};

// Watches the station while the host works: each change of QUAYNET.DMS
// (what starts a path unit), and when the host's REN put a rewritten
// message in place.
struct StationWatch {
  int fd = -1;
  int dmsWatch = -1;
  int stop[2] = {-1, -1};  // a byte written to stop[1] ends Read
  std::mutex m;
  std::condition_variable changed;
  bool dmsChanged = false;
  bool hostEnded = false;
  std::map<std::string, double> renamedInMs;  // a message's name: when the host's REN came
  std::map<uint32_t, std::string> movedFrom;  // rename cookie: the old name

  explicit StationWatch(const Station& s) {
    fd = inotify_init1(IN_CLOEXEC);
    if (fd >= 0 && pipe2(stop, O_CLOEXEC) != 0) {
      close(fd);
      fd = -1;
    }
    if (fd < 0) return;
    dmsWatch = inotify_add_watch(fd, (s.root() + "QUAYNET.DMS").c_str(), IN_MODIFY | IN_CLOSE_WRITE);
    inotify_add_watch(fd, s.mailDir().c_str(), IN_MOVED_FROM | IN_MOVED_TO);
  }
  ~StationWatch() {
    for (int f : {fd, stop[0], stop[1]})
      if (f >= 0) close(f);
  }
  void Stop() {
    const char byte = 0;
    if (write(stop[1], &byte, 1) != 1) ADD_FAILURE() << "cannot stop the watch";
  }
  // Takes the events as they come, until Stop.
  void Read(std::chrono::steady_clock::time_point start) {
    alignas(inotify_event) char buf[4096];
    for (;;) {
      struct pollfd p[2] = {{fd, POLLIN, 0}, {stop[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0 && errno != EINTR) return;
      if (p[1].revents) return;
      if (!(p[0].revents & POLLIN)) continue;
      const ssize_t n = read(fd, buf, sizeof buf);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        const std::string name = e->len ? e->name : "";
        std::lock_guard<std::mutex> lock(m);
        if (e->wd == dmsWatch) {
          dmsChanged = true;
          changed.notify_all();
        } else if (e->mask & IN_MOVED_FROM) {
          movedFrom[e->cookie] = name;
        } else if ((e->mask & IN_MOVED_TO) && movedFrom.count(e->cookie) &&
                   movedFrom[e->cookie].size() > 4 &&
                   movedFrom[e->cookie].substr(movedFrom[e->cookie].size() - 4) == ".NEW") {
          renamedInMs[name] = MsSince(start);
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }
};

std::vector<std::string> SplitDosLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

int Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

bool SignedLine(const std::string& line, int32_t n) {
  return line.rfind("Signing message #" + std::to_string(n) + " ", 0) == 0 &&
         line.find("Signed.") != std::string::npos;
}

// What the runs said of message |n|, with when they ran: for a failure.
std::string History(const std::vector<RunRecord>& runs, int32_t n) {
  std::ostringstream h;
  const std::string number = "#" + std::to_string(n);
  for (size_t i = 0; i < runs.size(); ++i) {
    std::istringstream out(runs[i].result.out + runs[i].result.err);
    for (std::string line; std::getline(out, line);) {
      const size_t at = line.find(number);
      const bool aboutIt = (at != std::string::npos &&
                            (at + number.size() == line.size() || !isdigit(line[at + number.size()]))) ||
                           line.find(MessageFileName(n)) != std::string::npos;
      if (aboutIt)
        h << "  run " << i << " (" << static_cast<int>(runs[i].startMs) << "-"
          << static_cast<int>(runs[i].endMs) << " ms): " << line << "\n";
    }
  }
  return h.str();
}

struct Tally {
  std::mutex m;
  int trials = 0, messages = 0, linesWritten = 0, runs = 0, leftForNextRun = 0, notFound = 0,
      replacedAfterSigning = 0, notSignedOnce = 0;
  double longestRunMs = 0;  // a run that waited for the host
};

void RunTrial(Scenario scenario, Driver driver, int trial, Tally* tally) {
  std::mt19937 random(static_cast<unsigned>(trial * 7919 + static_cast<int>(scenario) * 104729 + 1));
  const HostPlan plan = PlanHost(scenario, &random);
  Station s;
  s.WriteDirectory();  // empty: the host has not written a message yet
  InstallProgram(s);
  TempDir tools, work;
  WriteFile(tools.path + "WAIT.COM", WaitCom());
  WriteFile(tools.path + "HOST.BAT", DosLines(plan.batch));
  for (const auto& [name, bytes] : plan.tools) WriteFile(tools.path + name, bytes);

  const auto start = std::chrono::steady_clock::now();
  StationWatch watch(s);
  ASSERT_GE(watch.fd, 0) << "inotify is not available";
  std::thread watcher([&] { watch.Read(start); });
  const DosboxSetup setup{s.root(), tools.path, "HOST.BAT", work.path, {}};
  const pid_t dosbox = StartDosbox(setup);
  bool hostInTime = false;
  std::thread host([&] {
    hostInTime = WaitProgram(dosbox, kHostDeadlineMs);
    std::lock_guard<std::mutex> lock(watch.m);
    watch.hostEnded = true;
    watch.changed.notify_all();
  });

  std::vector<RunRecord> runs;
  auto runOnce = [&](const RunOptions& options) {
    RunRecord r;
    r.startMs = MsSince(start);
    r.result = RunPenmark(s, options);
    r.endMs = MsSince(start);
    runs.push_back(r);
  };
  if (driver == Driver::kLoop) {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(watch.m);
        if (watch.hostEnded) break;
      }
      runOnce(RunOptions());
    }
  } else {
    // As a path unit: a run for each change; changes during a run start
    // one more run after it.
    std::unique_lock<std::mutex> lock(watch.m);
    for (;;) {
      watch.changed.wait(lock, [&] { return watch.dmsChanged || watch.hostEnded; });
      if (!watch.dmsChanged) break;
      watch.dmsChanged = false;
      lock.unlock();
      runOnce(RunOptions());
      lock.lock();
    }
  }
  host.join();
  watch.Stop();
  watcher.join();
  const std::string dosboxLog = ReadFile(DosboxLog(setup));
  ASSERT_TRUE(hostInTime) << "DOSBox did not end within a minute; its log:\n" << dosboxLog;
  ASSERT_EQ(ReadFile(tools.path + "HOSTDONE.TXT"), "done\r\n")
      << "the host's batch did not run to its end; DOSBox's log:\n" << dosboxLog;
  const size_t hostRuns = runs.size();
  runOnce(WithArgs({"--quiet"}));

  for (size_t i = 0; i < runs.size(); ++i)
    EXPECT_EQ(runs[i].result.exitCode, 0) << "run " << i << ":\n" << runs[i].result.out << runs[i].result.err;
  EXPECT_EQ(s.Get("QUAYNET.DMS"), plan.directory) << "QUAYNET.DMS is not as the host wrote it";
  EXPECT_TRUE(NoTemporaryFiles(s)) << "left in the station: a temporary file or the journal";

  int leftForNextRun = 0, notFound = 0, replacedAfterSigning = 0, notSignedOnce = 0;
  for (const RunRecord& r : runs) {
    std::istringstream out(r.result.out + r.result.err);
    for (std::string line; std::getline(out, line);) {
      leftForNextRun += line.find("left for the next run") != std::string::npos;
      notFound += line.find("File not found") != std::string::npos;
    }
  }
  for (int32_t n = 1; n <= kMessages; ++n) {
    SCOPED_TRACE("message #" + std::to_string(n) + " (" + plan.notes.at(n) + "); what the runs said of it:\n" +
                 History(runs, n));
    bool exists = false;
    const std::string text = s.GetMessage(n, &exists);
    if (!exists) {
      ADD_FAILURE() << "the message file is gone";
      notSignedOnce += n != kForeign;
      continue;
    }
    const std::vector<std::string> lines = SplitDosLines(text);
    const std::vector<std::string>& wrote = plan.lines.at(n);
    for (const std::string& line : wrote)
      EXPECT_EQ(Count(lines, line), 1) << "the host's line \"" << line << "\" in:\n" << text;
    // Nothing else but the copy line (the station has no templates), and
    // the host's lines in the order it wrote them.
    std::vector<std::string> hostLines = lines;
    std::erase(hostLines, std::string(kCopy));
    EXPECT_EQ(hostLines, wrote) << "the message:\n" << text;
    int signings = 0;
    const RunRecord* signer = nullptr;
    for (const RunRecord& r : runs) {
      std::istringstream out(r.result.out);
      for (std::string line; std::getline(out, line);)
        if (SignedLine(line, n)) {
          ++signings;
          signer = &r;
        }
    }
    EXPECT_LE(signings, 1) << "signed more than once";
    const int copies = Count(lines, kCopy);
    if (n == kForeign) {
      EXPECT_EQ(copies, 0) << "another station's message was signed";
      EXPECT_EQ(text, DosLines(wrote));
      continue;
    }
    // A message that a run signed before the host's REN put the new text
    // in its place holds the host's new text: signing it again would sign
    // it twice.
    if (plan.rewritten.count(n) && copies == 0 && text == DosLines(wrote) && signer) {
      std::lock_guard<std::mutex> lock(watch.m);
      const auto renamed = watch.renamedInMs.find(MessageFileName(n));
      if (renamed != watch.renamedInMs.end() && signer->startMs < renamed->second) {
        ++replacedAfterSigning;
        continue;
      }
    }
    EXPECT_EQ(copies, 1) << "not signed exactly once:\n" << text;
    notSignedOnce += copies != 1;
  }

  std::lock_guard<std::mutex> lock(tally->m);
  ++tally->trials;
  tally->messages += kMessages;
  tally->linesWritten += plan.linesWritten;
  tally->runs += static_cast<int>(hostRuns);
  tally->leftForNextRun += leftForNextRun;
  tally->notFound += notFound;
  tally->replacedAfterSigning += replacedAfterSigning;
  tally->notSignedOnce += notSignedOnce;
  for (const RunRecord& r : runs) tally->longestRunMs = std::max(tally->longestRunMs, r.endMs - r.startMs);
}

void CheckScenario(const char* what, Scenario scenario) {
  const std::string problem = DosboxHeadlessProblem();
  if (!problem.empty()) GTEST_SKIP() << problem;
  const auto start = std::chrono::steady_clock::now();
  Tally tally;
  // A few trials at a time, each on a station of its own; half of them
  // with the runs back to back, half with a run for each change.
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      for (int t; (t = next++) < kTrialsPerScenario;) {
        const Driver driver = t % 2 ? Driver::kPathUnit : Driver::kLoop;
        SCOPED_TRACE(std::string(what) + ", trial " + std::to_string(t) +
                     (driver == Driver::kLoop ? ", runs back to back" : ", a run on each change"));
        RunTrial(scenario, driver, t, &tally);
      }
    });
  for (std::thread& w : workers) w.join();
  // Not assertions: what the trials met, for the record.
  std::printf("%s: %d trials, %d messages, %d lines written by the host, %d runs beside it, "
              "%d left for the next run, %d not found, %d replaced by the host after signing, "
              "%d own messages not signed once, longest run %.0f ms, %.1f s\n",
              what, tally.trials, tally.messages, tally.linesWritten, tally.runs, tally.leftForNextRun,
              tally.notFound, tally.replacedAfterSigning, tally.notSignedOnce, tally.longestRunMs,
              MsSince(start) / 1000);
}

TEST(DosboxHost, WritesTheFileThenTheRecord) { CheckScenario("file first", Scenario::kFileFirst); }
TEST(DosboxHost, WritesTheRecordThenTheFile) { CheckScenario("record first", Scenario::kRecordFirst); }
TEST(DosboxHost, RewritesAMessageByDelAndRenRightAfterItsRecord) {
  CheckScenario("DEL and REN after the record", Scenario::kRewrittenByDelAndRen);
}
TEST(DosboxHost, AppendsToItsMessagesForTheWholeRun) { CheckScenario("appending", Scenario::kAppending); }

}  // namespace
