// Times a run over a directory of records that the program selects but whose
// message files are not there (the host purged them, say): each is reported
// and marked. The marks of such records change no message file, so they are
// kept in memory and written once, with the next replacement or at the end
// of the run, instead of one flushed PENMARK.BID per record. Runs on tmpfs
// and on a disk file system, and prints the median wall time of each, with
// the goal of under 5 seconds for 100,000 records on either.
//
// After each timed run the mark must hold the last record's serial and no
// temporary file may be left: a program that skips records, or stops
// early, fails the benchmark.
//
//   build-rel/missing_files_bench [--program PATH] [--records N] [--runs K] [--disk DIR] [--tmpfs DIR]
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_station.h"

namespace {

using bench::ChildRun;

struct Options {
  std::string program;
  long records = 100000;
  long runs = 3;
  std::string disk;   // a directory on a disk file system
  std::string tmpfs;  // a directory on tmpfs
};

void Usage() {
  std::fprintf(stderr,
               "usage: missing_files_bench [--program PATH] [--records N] [--runs K] [--disk DIR] "
               "[--tmpfs DIR]\n"
               "  --program PATH  the program to run (default: penmark beside this benchmark)\n"
               "  --records N     selected records without a message file (default 100000)\n"
               "  --runs K        timed runs per file system (default 3)\n"
               "  --disk DIR      where the disk station goes (default $TMPDIR or /tmp)\n"
               "  --tmpfs DIR     where the tmpfs station goes (default /dev/shm)\n");
}

bool ParseOptions(int argc, char** argv, Options* o) {
  o->program = bench::ProgramBeside(argv[0]);
  // Every option takes a value.
  for (int i = 1; i < argc; i += 2) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--program" && value) {
      o->program = value;
    } else if (a == "--records" && bench::ParseCount(value, 1, 899999, &o->records)) {
    } else if (a == "--runs" && bench::ParseCount(value, 1, 99, &o->runs)) {
    } else if (a == "--disk" && value) {
      o->disk = value;
    } else if (a == "--tmpfs" && value) {
      o->tmpfs = value;
    } else {
      Usage();
      return false;
    }
  }
  const char* tmp = getenv("TMPDIR");
  if (o->disk.empty()) o->disk = tmp && *tmp ? tmp : "/tmp";
  if (o->tmpfs.empty() && bench::Exists("/dev/shm")) o->tmpfs = "/dev/shm";
  return true;
}

// The serial of record |k|: all of one length, rising as text, and short
// enough to leave room for the callsign in the 12 bytes of a BID.
std::string Serial(long k) { return std::to_string(100000 + k); }

// A station whose QUAYNET.DMS selects |count| messages of AB1CD, none of
// which has a file.
bool BuildStation(const std::string& station, long count, const std::string& program) {
  std::string dms;
  for (long k = 0; k < count; ++k)
    bench::AppendRecord(
        bench::NewRecord(static_cast<int32_t>(k + 1), "AB1CD", "Purged", Serial(k) + "-AB1CD"),
        &dms);
  return mkdir((station + "/MAIL").c_str(), 0755) == 0 &&
         bench::WriteWholeFile(station + "/QUAYNET.DMS", dms) &&
         bench::WriteWholeFile(station + "/PENMARK.BID", "0") &&
         bench::LinkProgram(station, program);
}

// The median time of |runs| runs on a station in |base|; false when a run
// failed or did not get through every record.
bool TimeRuns(const Options& o, const std::string& program, const std::string& base,
              double* median) {
  const std::string scratch = bench::MakeScratchDir(base, "penmark-missing-");
  if (scratch.empty()) return false;
  std::vector<double> times;
  bool ok = true;
  for (long run = 0; ok && run < o.runs; ++run) {
    const std::string station = scratch + "/station" + std::to_string(run);
    if (mkdir(station.c_str(), 0755) != 0 || !BuildStation(station, o.records, program)) {
      std::fprintf(stderr, "cannot build a station in %s\n", scratch.c_str());
      ok = false;
      break;
    }
    bench::SyncFileSystemOf(station);
    const ChildRun r = bench::RunProgram(station, "", scratch + "/err");
    std::string mark;
    const bool marked = bench::ReadWholeFile(station + "/PENMARK.BID", &mark) &&
                        mark == Serial(o.records - 1);
    if (!bench::ExitedWith(r, 0) || !marked || bench::Exists(station + "/PENMARK.BI$") ||
        bench::Exists(station + "/PENMARK.JNL")) {
      std::fprintf(stderr, "the run on %s failed (%s; mark '%s')\n", station.c_str(),
                   bench::Describe(r).c_str(), mark.c_str());
      bench::ShowFile("standard error", scratch + "/err");
      ok = false;
      break;
    }
    times.push_back(r.seconds);
    bench::RemoveTree(station);
  }
  bench::RemoveTree(scratch);
  if (ok) *median = bench::Median(times);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) return 2;
  const std::string program = bench::FoundProgram(o.program);
  if (program.empty()) return 1;
  std::printf("%ld selected records without a message file, median of %ld runs\n", o.records,
              o.runs);
  std::vector<std::string> places = {o.disk};
  if (!o.tmpfs.empty()) places.push_back(o.tmpfs);
  for (const std::string& place : places) {
    double median = 0;
    if (!TimeRuns(o, program, place, &median)) return 1;
    std::printf("%-8s %-30s %8.3f s  %s\n", bench::FileSystemName(place).c_str(), place.c_str(),
                median, median < 5.0 ? "(under 5 s)" : "(5 s or more)");
  }
  return 0;
}
