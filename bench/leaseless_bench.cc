// What a run costs where no lease can be had: the program signs a station
// of N messages of about 2 KB (default 2,000) on tmpfs three ways, taking
// turns, each run on a fresh station:
//
//   leases   as it is (tmpfs gives leases: one fcntl per message tells that
//            no process has it open for writing);
//   /proc    with a preloaded library that refuses every lease (EINVAL, as
//            NFS does): the run looks for writers in /proc before each swap,
//            and again after it when a process opened the old file;
//   neither  the same library hiding /proc as well: the run cannot look, so
//            this is the run without the looks.
//
// The cost of the looks per message is the difference of the last two,
// over N. It grows with the processes the run may look into: every process
// for a run as root on a station of root's, the user's own for a run as
// another user (run this benchmark as that user: `setpriv --reuid=bbs
// --regid=bbs --init-groups build-rel/leaseless_bench`). The library is
// tests/preload/no_lease.cc, built here with g++ -O2 unless --preload names
// one. After every run each message must end with the copy line.
//
//   build-rel/leaseless_bench [--messages N] [--runs K] [--program PATH] [--preload LIB]
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_station.h"

namespace {

struct Options {
  std::string program;
  std::string preload;
  long messages = 2000;
  long runs = 3;
};

void Usage() {
  std::fprintf(stderr,
               "usage: leaseless_bench [--messages N] [--runs K] [--program PATH] [--preload LIB]\n"
               "  --messages N    messages in the station (default 2000)\n"
               "  --runs K        runs of each way (default 3)\n"
               "  --program PATH  the program to run (default: penmark beside this benchmark)\n"
               "  --preload LIB   the library that refuses leases (default: built from\n"
               "                  tests/preload/no_lease.cc with g++ -O2)\n");
}

bool ParseOptions(int argc, char** argv, Options* o) {
  o->program = bench::ProgramBeside(argv[0]);
  for (int i = 1; i < argc; i += 2) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--messages" && bench::ParseCount(value, 1, 899999, &o->messages)) {
    } else if (a == "--runs" && bench::ParseCount(value, 1, 99, &o->runs)) {
    } else if (a == "--program" && value) {
      o->program = value;
    } else if (a == "--preload" && value) {
      o->preload = bench::Absolute(value);
    } else {
      Usage();
      return false;
    }
  }
  return true;
}

// A station of |count| messages of AB1CD, each to be signed, at |station|.
bool BuildStation(const std::string& station, const std::string& program, long count) {
  if (mkdir(station.c_str(), 0755) != 0 || mkdir((station + "/MAIL").c_str(), 0755) != 0 ||
      !bench::LinkProgram(station, program))
    return false;
  std::string dms;
  for (long n = 1; n <= count; ++n) {
    const int32_t number = static_cast<int32_t>(n);
    bench::AppendRecord(bench::NewRecord(number, "AB1CD", "Station news " + std::to_string(n),
                                         std::to_string(10000 + n) + "-AB1CD"),
                        &dms);
    if (!bench::WriteWholeFile(station + "/MAIL/" + bench::MessageName(number),
                               bench::MessageText(n)))
      return false;
  }
  return bench::WriteWholeFile(station + "/QUAYNET.DMS", dms) &&
         bench::WriteWholeFile(station + "/AB1CD.SIG", "73 de %M\r\n");
}

long SignedMessages(const std::string& station, long count) {
  long signedCount = 0;
  for (long n = 1; n <= count; ++n)
    if (bench::EndsSigned(station + "/MAIL/" + bench::MessageName(static_cast<int32_t>(n))))
      ++signedCount;
  return signedCount;
}

// The processes in /proc, and those of this process's user.
void CountProcesses(long* all, long* own) {
  *all = *own = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return;
  const uid_t me = geteuid();
  while (const dirent* e = readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    struct stat st;
    if (stat(("/proc/" + std::string(e->d_name)).c_str(), &st) != 0) continue;
    ++*all;
    if (st.st_uid == me) ++*own;
  }
  closedir(proc);
}

struct Way {
  const char* name;
  bool preload;
  bool hideProc;
  std::vector<double> seconds;
};

bool RunWay(const Options& o, const std::string& program, const std::string& scratch, long k,
            Way* way) {
  const std::string station = scratch + "/" + std::to_string(k) + "-" +
                              (way->preload ? (way->hideProc ? "neither" : "proc") : "leases");
  if (!BuildStation(station, program, o.messages)) {
    std::fprintf(stderr, "cannot build the station %s\n", station.c_str());
    return false;
  }
  bench::SyncFileSystemOf(scratch);
  if (way->preload) {
    setenv("LD_PRELOAD", o.preload.c_str(), 1);
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
  }
  if (way->hideProc) setenv("NO_LEASE_HIDE_PROC", "1", 1);
  const std::string out = scratch + "/out.txt", err = scratch + "/err.txt";
  const bench::ChildRun run = bench::RunProgram(station, out, err);
  unsetenv("LD_PRELOAD");
  unsetenv("NO_LEASE_HIDE_PROC");
  unsetenv("ASAN_OPTIONS");
  if (!bench::CheckExit(run, station, out, err)) return false;
  const long signedCount = SignedMessages(station, o.messages);
  if (signedCount != o.messages) {
    std::fprintf(stderr, "FAILED: the program (%s) signed %ld of %ld messages in %s\n", way->name,
                 signedCount, o.messages, station.c_str());
    return false;
  }
  way->seconds.push_back(run.seconds);
  bench::RemoveTree(station);
  return true;
}

int Bench(const Options& given, const std::string& program) {
  Options o = given;
  const std::string scratch = bench::MakeScratchDir("/dev/shm", "penmark-leaseless-bench-");
  if (scratch.empty()) return 1;
  if (o.preload.empty()) {
    o.preload = scratch + "/no_lease.so";
    const std::string source = std::string(PENMARK_SOURCE_DIR) + "/tests/preload/no_lease.cc";
    const std::string log = scratch + "/g++.txt";
    const bench::ChildRun built = bench::RunChild(
        {"g++", "-O2", "-shared", "-fPIC", "-o", o.preload, source, "-ldl"}, scratch, log, log);
    if (!bench::ExitedWith(built, 0)) {
      std::fprintf(stderr, "FAILED: g++ -O2 -shared %s %s\n", source.c_str(),
                   bench::Describe(built).c_str());
      bench::ShowFile("g++", log);
      bench::RemoveTree(scratch);
      return 1;
    }
  }
  long all = 0, own = 0;
  CountProcesses(&all, &own);
  std::printf("program   %s\n", program.c_str());
  std::printf("preload   %s\n", o.preload.c_str());
  std::printf("station   %ld messages on %s (%s), median of %ld runs of each way\n", o.messages,
              scratch.c_str(), bench::FileSystemName(scratch).c_str(), o.runs);
  std::printf("processes %ld in /proc, %ld of user %u (the run looks into %s)\n", all, own,
              static_cast<unsigned>(geteuid()), geteuid() == 0 ? "every one" : "these");
  std::printf("load      %s\n\n", bench::LoadAverages().c_str());

  std::vector<Way> ways = {{"leases", false, false, {}},
                           {"/proc", true, false, {}},
                           {"neither", true, true, {}}};
  for (long k = 1; k <= o.runs; ++k)
    for (Way& way : ways)
      if (!RunWay(o, program, scratch, k, &way)) {
        bench::RemoveTree(scratch);
        return 1;
      }
  std::printf("%-8s %10s %9s\n", "way", "program s", "us/msg");
  for (const Way& way : ways) {
    const double s = bench::Median(way.seconds);
    std::printf("%-8s %10.3f %9.1f\n", way.name, s, s * 1e6 / o.messages);
  }
  const double looks = bench::Median(ways[1].seconds) - bench::Median(ways[2].seconds);
  std::printf("\nthe looks in /proc: %.1f us per message (/proc less neither)\n",
              looks * 1e6 / o.messages);
  std::printf("every run signed all %ld messages\n", o.messages);
  bench::RemoveTree(scratch);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) return 2;
  const std::string program = bench::FoundProgram(o.program);
  if (program.empty()) return 1;
  return Bench(o, program);
}
