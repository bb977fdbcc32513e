// Times the program signing a station of N messages of about 2 KB (default
// 5,000) on tmpfs and on disk, against the bare floor of the same file work
// done in this process on an identical station: for each message, read it,
// write a temporary file beside it with the same bytes, fsync, close, rename
// it over the message and fsync MAIL/; then the same for a small BID mark
// (PENMARK.BI$ renamed to PENMARK.BID, the station directory flushed).
// Every run, of the program and of the floor, gets a freshly built station,
// flushed to its file system before the clock starts.
//
// After each run of the program every message must end with the copy line
// "* PENMARK v 2.5"; a program that leaves one unsigned fails the benchmark.
//
// Then the system calls per signed message: the program under
// `strace -f -c` on a tmpfs station of N messages, and on the same station
// with no record selected; the difference of the two totals over N.
//
//   build-rel/sign_bench [--messages N] [--runs K] [--program PATH] [--only tmpfs|disk]
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench_station.h"

namespace {

using bench::ChildRun;

struct Options {
  std::string program;
  long messages = 5000;
  long runs = 3;
  bool tmpfs = true;
  bool disk = true;
};

void Usage() {
  std::fprintf(
      stderr,
      "usage: sign_bench [--messages N] [--runs K] [--program PATH] [--only tmpfs|disk]\n"
      "  --messages N      messages in the station (default 5000)\n"
      "  --runs K          runs of the program and of the floor per place (default 3)\n"
      "  --program PATH    the program to run (default: penmark beside this benchmark)\n"
      "  --only PLACE      tmpfs (/dev/shm) or disk ($TMPDIR, else the working directory);\n"
      "                    the system call count runs with tmpfs\n");
}

bool ParseOptions(int argc, char** argv, Options* o) {
  o->program = bench::ProgramBeside(argv[0]);
  // Every option takes a value.
  for (int i = 1; i < argc; i += 2) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    const std::string v = value ? value : "";
    if (a == "--messages" && bench::ParseCount(value, 1, 899999, &o->messages)) {
    } else if (a == "--runs" && bench::ParseCount(value, 1, 99, &o->runs)) {
    } else if (a == "--program" && value) {
      o->program = v;
    } else if (a == "--only" && (v == "tmpfs" || v == "disk")) {
      o->tmpfs = v == "tmpfs";
      o->disk = v == "disk";
    } else {
      Usage();
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The station.

// BID serials that grow as text: five digits from 10000, or six from 100000
// for stations of more than 90,000 messages.
std::string Serial(long count, long n) {
  return std::to_string((count <= 90000 ? 10000 : 100000) + n - 1);
}

// A station of |count| messages at |station| (a directory that does not exist
// yet). With |selected| every record is one the program signs; without, none
// is (the messages are there all the same).
bool BuildStation(const std::string& station, const std::string& program, long count, bool selected,
                  long* messageBytes) {
  if (mkdir(station.c_str(), 0755) != 0 || mkdir((station + "/MAIL").c_str(), 0755) != 0 ||
      !bench::LinkProgram(station, program))
    return false;
  std::string dms;
  dms.reserve(static_cast<size_t>(count) * kDirectoryRecordSize);
  long bytes = 0;
  for (long n = 1; n <= count; ++n) {
    const int32_t number = static_cast<int32_t>(n);
    if (selected) {
      DirectoryRecord r = bench::NewRecord(number, "AB1CD", "Station news " + std::to_string(n),
                                           Serial(count, n) + "-AB1CD");
      r.msgType = n % 4 == 0 ? 'P' : 'B';
      SetField(r.toCall, n % 4 == 0 ? "EF3GH" : "ALL");
      r.status = n % 10 == 0 ? 'H' : 'N';
      bench::AppendRecord(r, &dms);
    } else {
      bench::AppendRecord(bench::PassedRecord(number), &dms);
    }
    const std::string text = bench::MessageText(n);
    bytes += static_cast<long>(text.size());
    if (!bench::WriteWholeFile(station + "/MAIL/" + bench::MessageName(number), text)) return false;
  }
  std::string quotes;
  for (int k = 1; k <= 20; ++k)
    quotes += "Quote number " + std::to_string(k) + ": keep the frequency clean.\r\n";
  if (messageBytes) *messageBytes = bytes;
  return bench::WriteWholeFile(station + "/QUAYNET.DMS", dms) &&
         bench::WriteWholeFile(station + "/AB1CD.HDR", "Written by %M on %D1 at %T\r\n") &&
         bench::WriteWholeFile(station + "/AB1CD.SIG", "73 de %M\r\n%O\r\n") &&
         bench::WriteWholeFile(station + "/PENMARK.ORI", quotes);
}

// How many of the |count| messages end with the copy line; the first one that
// does not is named in |firstUnsigned|.
long SignedMessages(const std::string& station, long count, std::string* firstUnsigned) {
  long signedCount = 0;
  firstUnsigned->clear();
  for (long n = 1; n <= count; ++n) {
    const std::string path = station + "/MAIL/" + bench::MessageName(static_cast<int32_t>(n));
    if (bench::EndsSigned(path))
      ++signedCount;
    else if (firstUnsigned->empty())
      *firstUnsigned = path;
  }
  return signedCount;
}

// ---------------------------------------------------------------------------
// The floor.

// One durable replace: |size| bytes to |temporary| in |dirFd|, flushed,
// renamed over |name|, the directory flushed.
bool Replace(int dirFd, const char* temporary, const char* name, const char* data, size_t size) {
  const int out = openat(dirFd, temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return false;
  const bool written = bench::WriteAll(out, data, size) && fsync(out) == 0;
  if (close(out) != 0 || !written) return false;
  return renameat(dirFd, temporary, dirFd, name) == 0 && fsync(dirFd) == 0;
}

bool FloorWork(const std::string& station, long count, double* seconds) {
  std::string bytes;
  bytes.reserve(65536);
  char buffer[65536];
  const auto start = std::chrono::steady_clock::now();
  const int stationFd = open(station.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int mailFd = open((station + "/MAIL").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool ok = stationFd >= 0 && mailFd >= 0;
  for (long n = 1; ok && n <= count; ++n) {
    const std::string name = bench::MessageName(static_cast<int32_t>(n));
    const int in = openat(mailFd, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      ok = false;
      break;
    }
    bytes.clear();
    for (;;) {
      const ssize_t got = read(in, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      bytes.append(buffer, static_cast<size_t>(got));
    }
    close(in);
    ok = ok && Replace(mailFd, "PENMARK.$$$", name.c_str(), bytes.data(), bytes.size()) &&
         Replace(stationFd, "PENMARK.BI$", "PENMARK.BID", "12345", 5);
  }
  if (mailFd >= 0) close(mailFd);
  if (stationFd >= 0) close(stationFd);
  *seconds = bench::SecondsSince(start);
  if (!ok)
    std::fprintf(stderr, "the floor work in %s failed: %s\n", station.c_str(), strerror(errno));
  return ok;
}

// ---------------------------------------------------------------------------
// Runs.

// Runs the program on |station| and checks that it ended normally and signed
// every message, loudly when not.
bool RunAndCheck(const std::string& station, long count, const std::string& out,
                 const std::string& err, double* seconds) {
  const ChildRun run = bench::RunProgram(station, out, err);
  *seconds = run.seconds;
  bool ok = bench::ExitedWith(run, 0);
  if (!ok)
    std::fprintf(stderr, "FAILED: the program %s on %s\n", bench::Describe(run).c_str(),
                 station.c_str());
  std::string first;
  const long signedCount = SignedMessages(station, count, &first);
  if (signedCount != count) {
    std::fprintf(stderr,
                 "FAILED: after the program's run on %s only %ld of %ld messages end with \"%s\"; "
                 "the first one left unsigned is %s\n",
                 station.c_str(), signedCount, count, bench::kCopyLine, first.c_str());
    ok = false;
  }
  if (bench::Exists(station + "/MAIL/PENMARK.$$$") || bench::Exists(station + "/PENMARK.BI$") ||
      bench::Exists(station + "/PENMARK.JNL")) {
    std::fprintf(stderr, "FAILED: the program left a temporary file in %s\n", station.c_str());
    ok = false;
  }
  if (!ok) {
    bench::ShowFile("standard output", out);
    bench::ShowFile("standard error", err);
  }
  return ok;
}

struct PlaceResult {
  bool done = false;
  std::string name;
  std::string fileSystem;
  double programSeconds = 0;
  double floorSeconds = 0;
  double goal = 0;
};

// K runs of the floor and of the program, taking turns, each on a fresh
// station in |scratch|.
bool BenchPlace(const Options& o, const std::string& program, const std::string& scratch,
                PlaceResult* result) {
  std::vector<double> programTimes, floorTimes;
  const std::string out = scratch + "/out.txt", err = scratch + "/err.txt";
  for (long k = 1; k <= o.runs; ++k) {
    const std::string floorStation = scratch + "/floor-" + std::to_string(k);
    if (!BuildStation(floorStation, program, o.messages, true, nullptr)) {
      std::fprintf(stderr, "cannot build the station %s\n", floorStation.c_str());
      return false;
    }
    bench::SyncFileSystemOf(scratch);
    double seconds = 0;
    if (!FloorWork(floorStation, o.messages, &seconds)) return false;
    floorTimes.push_back(seconds);
    bench::RemoveTree(floorStation);

    const std::string station = scratch + "/program-" + std::to_string(k);
    if (!BuildStation(station, program, o.messages, true, nullptr)) {
      std::fprintf(stderr, "cannot build the station %s\n", station.c_str());
      return false;
    }
    bench::SyncFileSystemOf(scratch);
    if (!RunAndCheck(station, o.messages, out, err, &seconds)) return false;
    programTimes.push_back(seconds);
    bench::RemoveTree(station);
  }
  result->programSeconds = bench::Median(programTimes);
  result->floorSeconds = bench::Median(floorTimes);
  result->done = true;
  return true;
}

// ---------------------------------------------------------------------------
// System calls.

struct SyscallSummary {
  bool ok = false;
  long total = 0;
  std::vector<std::pair<std::string, long>> rows;
};

std::string Trim(const std::string& s) {
  const size_t begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  const size_t end = s.find_last_not_of(" \t\r\n");
  return s.substr(begin, end - begin + 1);
}

// Reads the table that `strace -c` writes:
//
//   % time     seconds  usecs/call     calls    errors syscall
//   ------ ----------- ----------- --------- --------- ----------------
//    30.00    0.000030           1        20           openat
//   ...
//   100.00    0.000100                   120         5 total
//
// The columns are right-aligned under their headings, and some cells may be
// empty, so each cell is cut out at the place of its heading.
SyscallSummary ParseStraceSummary(const std::string& text) {
  SyscallSummary summary;
  size_t callsBegin = std::string::npos, callsEnd = std::string::npos,
         nameBegin = std::string::npos;
  size_t at = 0;
  while (at < text.size()) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    const std::string line = text.substr(at, eol - at);
    at = eol + 1;
    if (nameBegin == std::string::npos) {
      const size_t calls = line.find("calls");
      const size_t name = line.find("syscall");
      const size_t usecs = line.find("usecs/call");
      const size_t seconds = line.find("seconds");
      if (line.rfind("% time", 0) == 0 && calls != std::string::npos && name != std::string::npos &&
          (usecs != std::string::npos || seconds != std::string::npos)) {
        callsBegin = usecs != std::string::npos ? usecs + 10 : seconds + 7;
        callsEnd = calls + 5;
        nameBegin = name;
      }
      continue;
    }
    if (line.empty() || line[0] == '-' || line.size() <= nameBegin) continue;
    const std::string name = Trim(line.substr(nameBegin));
    const std::string cell = Trim(line.substr(callsBegin, callsEnd - callsBegin));
    long calls = 0;
    if (!bench::ParseCount(cell.c_str(), 0, 1L << 62, &calls)) continue;
    if (name == "total") {
      summary.total = calls;
      summary.ok = true;
    } else {
      summary.rows.emplace_back(name, calls);
    }
  }
  return summary;
}

long CallsOf(const SyscallSummary& s, const std::string& name) {
  for (const auto& [n, calls] : s.rows)
    if (n == name) return calls;
  return 0;
}

std::string FindInPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t colon = dirs.find(':', at);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string dir = dirs.substr(at, colon - at);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = colon + 1;
  }
  return "";
}

// The program under strace on a fresh station in |scratch|; false only when
// the program misbehaved. |summary| is left not ok when strace itself could
// not trace (no ptrace in this container, say).
bool StraceRun(const std::string& strace, const std::string& program, const std::string& scratch,
               long count, bool selected, SyscallSummary* summary) {
  const std::string station = scratch + (selected ? "/strace-signing" : "/strace-none");
  const std::string table = scratch + (selected ? "/strace-signing.txt" : "/strace-none.txt");
  const std::string out = scratch + "/out.txt", err = scratch + "/err.txt";
  if (!BuildStation(station, program, count, selected, nullptr)) {
    std::fprintf(stderr, "cannot build the station %s\n", station.c_str());
    return false;
  }
  const ChildRun run =
      bench::RunChild({strace, "-f", "-c", "-o", table, station + "/penmark"}, station, out, err);
  std::string text;
  bench::ReadWholeFile(table, &text);
  *summary = ParseStraceSummary(text);
  if (!summary->ok) {
    std::printf("  strace gave no summary (it %s); system calls skipped\n",
                bench::Describe(run).c_str());
    bench::ShowFile("strace's standard error", err);
    bench::RemoveTree(station);
    return true;
  }
  bool ok = bench::ExitedWith(run, 0);
  if (!ok)
    std::fprintf(stderr, "FAILED: the program under strace %s\n", bench::Describe(run).c_str());
  std::string first;
  const long signedCount = SignedMessages(station, count, &first);
  if (signedCount != (selected ? count : 0)) {
    std::fprintf(stderr, "FAILED: the program under strace signed %ld of %ld messages, not %ld\n",
                 signedCount, count, selected ? count : 0L);
    ok = false;
  }
  if (!ok) {
    bench::ShowFile("standard output", out);
    bench::ShowFile("standard error", err);
  }
  bench::RemoveTree(station);
  return ok;
}

bool SyscallsPerMessage(const Options& o, const std::string& program, const std::string& scratch) {
  std::printf("\nsystem calls per signed message (strace -f -c, tmpfs, %ld messages)\n",
              o.messages);
  const std::string strace = FindInPath("strace");
  if (strace.empty()) {
    std::printf("  strace not found in PATH: skipped\n");
    return true;
  }
  std::fflush(stdout);
  SyscallSummary signing, none;
  if (!StraceRun(strace, program, scratch, o.messages, true, &signing)) return false;
  if (!signing.ok) return true;
  if (!StraceRun(strace, program, scratch, o.messages, false, &none)) return false;
  if (!none.ok) return true;

  const double n = static_cast<double>(o.messages);
  const double perMessage = (signing.total - none.total) / n;
  std::printf("  calls of the run signing %ld: %ld; with no record selected: %ld\n", o.messages,
              signing.total, none.total);
  const double stats = (CallsOf(signing, "newfstatat") - CallsOf(none, "newfstatat")) / n;
  std::printf("  per signed message: %.2f   goal <= 22: %s\n", perMessage,
              perMessage <= 22 ? "met" : "MISSED");
  std::printf("  newfstatat per signed message: %.2f   goal <= 7: %s\n", stats,
              stats <= 7 ? "met" : "MISSED");

  std::vector<std::pair<std::string, long>> extra;
  for (const auto& [name, calls] : signing.rows) {
    const long more = calls - CallsOf(none, name);
    if (more != 0) extra.emplace_back(name, more);
  }
  std::sort(extra.begin(), extra.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  const size_t shown = std::min<size_t>(extra.size(), 8);
  long rest = 0;
  for (size_t i = shown; i < extra.size(); ++i) rest += extra[i].second;
  std::printf("  %-16s %10s %8s\n", "syscall", "extra", "per msg");
  for (size_t i = 0; i < shown; ++i)
    std::printf("  %-16s %10ld %8.2f\n", extra[i].first.c_str(), extra[i].second,
                extra[i].second / n);
  if (rest != 0) std::printf("  %-16s %10ld %8.2f\n", "(the rest)", rest, rest / n);
  return true;
}

// ---------------------------------------------------------------------------

void PrintRow(const PlaceResult& r, long count) {
  const double ratio = r.programSeconds / r.floorSeconds;
  char goal[32];
  std::snprintf(goal, sizeof goal, "<= %.2f %s", r.goal, ratio <= r.goal ? "met" : "MISSED");
  std::printf("%-6s %-11s %10.3f %9.1f %10.3f %9.1f %7.2f  %s\n", r.name.c_str(),
              r.fileSystem.c_str(), r.programSeconds, r.programSeconds * 1e6 / count,
              r.floorSeconds, r.floorSeconds * 1e6 / count, ratio, goal);
  std::fflush(stdout);
}

int Bench(const Options& o, const std::string& program) {
  const auto start = std::chrono::steady_clock::now();
  std::string tmpfsBase = "/dev/shm";
  const char* tmpdir = getenv("TMPDIR");
  char cwd[PATH_MAX];
  std::string diskBase = tmpdir && *tmpdir ? tmpdir : (getcwd(cwd, sizeof cwd) ? cwd : ".");
  const char* diskWhy = tmpdir && *tmpdir ? "$TMPDIR" : "the working directory";

  long totalBytes = 0;
  for (long n = 1; n <= o.messages; ++n) totalBytes += static_cast<long>(bench::MessageText(n).size());
  std::printf("program   %s\n", program.c_str());
  std::printf(
      "messages  %ld of %.0f bytes on average; median of %ld runs, each on a fresh station\n",
      o.messages, static_cast<double>(totalBytes) / o.messages, o.runs);
  std::printf(
      "floor     per message: read it, write it to a temporary file, fsync, close, rename "
      "over it,\n          fsync MAIL/; then \"12345\" to PENMARK.BI$, fsync, rename to "
      "PENMARK.BID, fsync the station\n");

  struct Place {
    const char* name;
    std::string base;
    const char* why;
    double goal;
  };
  std::vector<Place> places;
  if (o.tmpfs) places.push_back({"tmpfs", tmpfsBase, "/dev/shm", 1.35});
  if (o.disk) places.push_back({"disk", diskBase, diskWhy, 1.2});

  std::vector<std::string> scratches;
  for (const Place& p : places) {
    const std::string scratch = bench::MakeScratchDir(p.base, "penmark-sign-bench-");
    if (scratch.empty()) {
      std::fprintf(stderr, "  (%s)\n", p.why);
      for (const std::string& s : scratches) bench::RemoveTree(s);
      return 1;
    }
    scratches.push_back(scratch);
    const std::string fs = bench::FileSystemName(scratch);
    std::printf("%-9s %s (%s, %s)\n", p.name, scratch.c_str(), p.why, fs.c_str());
    if (std::string(p.name) == "tmpfs" && fs != "tmpfs")
      std::printf("          warning: this is no tmpfs\n");
    if (std::string(p.name) == "disk" && (fs == "tmpfs" || fs == "ramfs"))
      std::printf("          warning: this is no disk; set TMPDIR to a directory on one\n");
  }

  std::printf("\n%-6s %-11s %10s %9s %10s %9s %7s  %s\n", "place", "file system", "program s",
              "us/msg", "floor s", "us/msg", "ratio", "goal");
  std::fflush(stdout);
  int status = 0;
  for (size_t i = 0; i < places.size() && status == 0; ++i) {
    PlaceResult r;
    r.name = places[i].name;
    r.fileSystem = bench::FileSystemName(scratches[i]);
    r.goal = places[i].goal;
    if (!BenchPlace(o, program, scratches[i], &r))
      status = 1;
    else
      PrintRow(r, o.messages);
  }
  if (status == 0)
    std::printf("every program run signed all %ld messages (each ends with \"%s\")\n", o.messages,
                bench::kCopyLine);

  if (status == 0 && o.tmpfs && !SyscallsPerMessage(o, program, scratches[0])) status = 1;
  if (status == 0 && !o.tmpfs)
    std::printf("\nsystem calls per signed message: skipped (they are counted with tmpfs)\n");

  for (const std::string& s : scratches) bench::RemoveTree(s);
  std::printf("\nwhole benchmark: %.1f s\n", bench::SecondsSince(start));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) return 2;
  const std::string program = bench::FoundProgram(o.program);
  if (program.empty()) return 1;
  return Bench(o, program);
}
