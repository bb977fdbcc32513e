// A run killed at any one of its system calls, followed by a normal run,
// leaves the station exactly as one clean run does: every message signed
// once, directives obeyed once, the mark where it belongs, nothing left
// behind. (A kill between a message's rename and its mark's once made the
// next run sign that message again.)
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "station.h"

namespace {

namespace fs = std::filesystem;

// A plain message, one with a host line, a "/SKIP", a "/FILE", one whose
// file is not there, an ACK subject, and a last plain one.
void MakeStation(Station* s) {
  s->Put("AB1CD.HDR", DosLines({"Header of %M"}));
  s->Put("AB1CD.SIG", DosLines({"73 de %M, BID %#"}));
  s->Put("contest.hdr", DosLines({"Contest entry %#"}));
  s->Put("contest.sig", DosLines({"Good luck"}));
  s->Put("PENMARK.BID", "100");
  const std::vector<std::vector<std::string>> messages = {
      {"A plain message.", "> > quoted"},
      {"#QNT 102 AB1CD", "", "Behind a host line."},
      {"/SKIP", "Not to be signed."},
      {"#QNT 104 AB1CD", "", "/FILE contest", "For the contest."},
      {},
      {"Acknowledged."},
      {"The last one."},
  };
  for (size_t i = 0; i < messages.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    s->records.push_back(MakeRecord(n, "AB1CD", std::to_string(100 + n) + "-AB1CD", 'N', "ALL",
                                    "", n == 6 ? "ACK: thanks" : "Test"));
    if (!messages[i].empty()) s->PutMessage(n, DosLines(messages[i]));
  }
  s->WriteDirectory();
  InstallProgram(*s);
}

// Every entry below |dir| with its bytes (or its link's target).
std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> contents;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    if (e.is_symlink())
      contents[rel] = "link " + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      contents[rel] = "directory";
    else
      contents[rel] = "bytes " + ReadFile(e.path().string());
  }
  return contents;
}

void CopyStation(const Station& from, const Station& to) {
  fs::remove_all(to.root());
  fs::copy(from.root(), to.root(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  HostWroteLongAgo(to.root());
}

// The host saves each of its message files anew: a copy of the same bytes
// renamed over it.
void SaveEveryMessageAnew(const Station& s) {
  for (const std::string& name : Entries(s.mailDir())) {
    if (name.find(".MES") == std::string::npos) continue;
    const std::string path = s.mailDir() + name;
    WriteFile(path + ".new", ReadFile(path));
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
  }
}

RunOptions Traced(std::vector<std::string> strace) {
  RunOptions o;
  o.wrapper = {"strace", "-f", "-qq"};
  o.wrapper.insert(o.wrapper.end(), strace.begin(), strace.end());
  // The leak checker cannot run under ptrace.
  o.env = {"ASAN_OPTIONS=detect_leaks=0"};
  return o;
}

// How often a clean run makes each system call.
std::map<std::string, int> SystemCalls(const Station& pristine) {
  Station s;
  CopyStation(pristine, s);
  TempDir out;
  const std::string summary = out.path + "summary";
  RunPenmark(s, Traced({"-c", "-o", summary}));
  std::map<std::string, int> calls;
  std::istringstream in(ReadFile(summary));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    // "% time  seconds  usecs/call  calls  [errors]  syscall"
    if (f.size() < 5 || f.back() == "total" || f.back() == "syscall") continue;
    if (f[0].find_first_not_of("0123456789.") != std::string::npos) continue;
    calls[f.back()] = std::atoi(f[3].c_str());
  }
  return calls;
}

TEST(KillSweep, AKillAtAnySystemCallThenARunLeavesWhatOneCleanRunLeaves) {
  if (std::system("strace -f -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace here (not installed or no ptrace)";
  Station pristine;
  MakeStation(&pristine);
  Station clean;
  CopyStation(pristine, clean);
  const ProgramResult reference = RunPenmark(clean);
  ASSERT_EQ(reference.exitCode, 0) << reference.out << reference.err;
  const auto wanted = Contents(clean.root());

  const std::map<std::string, int> calls = SystemCalls(pristine);
  std::vector<std::pair<std::string, int>> points;
  for (const auto& [name, count] : calls)
    for (int k = 1; k <= count; ++k) points.emplace_back(name, k);
  ASSERT_GT(points.size(), 100u) << "the run's system calls were not counted";
  std::printf("%zu kill points\n", points.size());

  // Each point twice: the rerun on the station as the kill left it, and
  // after the host saved every message anew (a copy of its bytes renamed
  // over it, as many programs save a file), so that no message file is the
  // one the killed run wrote.
  std::atomic<size_t> next{0};
  std::atomic<int> killed{0};
  std::mutex report;
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w)
    workers.emplace_back([&] {
      Station s;
      for (size_t i; (i = next++) < 2 * points.size();) {
        const auto& [name, k] = points[i / 2];
        const bool savedAnew = i % 2 == 1;
        CopyStation(pristine, s);
        const ProgramResult r = RunPenmark(
            s, Traced({"-o", "/dev/null", "-e",
                       "inject=" + name + ":signal=KILL:when=" + std::to_string(k)}));
        if (!savedAnew && (r.signal == SIGKILL || r.exitCode == 128 + SIGKILL)) ++killed;
        if (savedAnew) SaveEveryMessageAnew(s);
        // The next run comes long after: it waits for no file of the host's.
        HostWroteLongAgo(s.root());
        const ProgramResult again = RunPenmark(s);
        const auto got = Contents(s.root());
        if (again.exitCode != 0 || got != wanted) {
          std::lock_guard<std::mutex> lock(report);
          ADD_FAILURE() << "killed at call " << k << " of " << name
                        << (savedAnew ? ", every message saved anew by the host," : "")
                        << ": the rerun exited " << again.exitCode << "\n" << again.out << again.err;
          for (const auto& [path, what] : wanted)
            if (got.count(path) == 0 || got.at(path) != what)
              ADD_FAILURE() << path << " is\n" << (got.count(path) ? got.at(path) : "missing")
                            << "\ninstead of\n" << what;
          for (const auto& [path, what] : got)
            if (wanted.count(path) == 0) ADD_FAILURE() << path << " is left over";
        }
      }
    });
  for (std::thread& w : workers) w.join();
  // Most points kill the run; a few are system calls that strace sees only
  // in a clean run (or not at the same count).
  EXPECT_GT(killed.load(), static_cast<int>(points.size() * 9 / 10));
}

}  // namespace

namespace {

// A long run empties its journal of marks once it grows past its bound,
// PENMARK.BID taking the mark first: a kill at any call of that step leaves
// nothing that the next run does not finish as one clean run would.
TEST(KillSweep, AKillWhileTheJournalIsEmptiedThenARunLeavesWhatOneCleanRunLeaves) {
  if (std::system("strace -f -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace here (not installed or no ptrace)";
  Station pristine;
  pristine.Put("PENMARK.BID", "0");
  // Enough messages for more than 64 KiB of records.
  for (int n = 1; n <= 1400; ++n) {
    pristine.records.push_back(MakeRecord(n, "AB1CD", std::to_string(100000 + n) + "-AB1CD"));
    pristine.PutMessage(n, DosLines({"Message " + std::to_string(n)}));
  }
  pristine.WriteDirectory();
  InstallProgram(pristine);
  Station clean;
  CopyStation(pristine, clean);
  const ProgramResult reference = RunPenmark(clean);
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  const auto wanted = Contents(clean.root());

  // The calls on PENMARK.BI$ are those of the step (and the end's); the
  // journal is cut only by it.
  const struct {
    const char* file;
    const char* call;
  } points[] = {{"PENMARK.BI$", "write"},
                {"PENMARK.BI$", "fsync"},
                {"PENMARK.BI$", "renameat"},
                {"PENMARK.JNL", "ftruncate"}};
  for (const auto& p : points) {
    Station s;
    CopyStation(pristine, s);
    const ProgramResult r = RunPenmark(
        s, Traced({"-o", "/dev/null", "-P", s.root() + p.file, "-P", p.file, "-e",
                   std::string("inject=") + p.call + ":signal=KILL:when=1"}));
    EXPECT_TRUE(r.signal == SIGKILL || r.exitCode == 128 + SIGKILL)
        << p.file << " " << p.call << " was not reached";
    HostWroteLongAgo(s.root());
    const ProgramResult again = RunPenmark(s);
    EXPECT_EQ(again.exitCode, 0) << p.file << " " << p.call << again.err;
    const auto got = Contents(s.root());
    EXPECT_TRUE(got == wanted) << "killed at " << p.call << " of " << p.file;
    if (got != wanted)
      for (const auto& [path, what] : wanted)
        if (got.count(path) == 0 || got.at(path) != what)
          ADD_FAILURE() << path << " differs (" << p.call << " of " << p.file << ")";
  }
}

}  // namespace
