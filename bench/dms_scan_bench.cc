// Times the program's walk through QUAYNET.DMS when no record is a hit, for
// directories of 10,000, 100,000 and 1,000,000 records, against the bare
// floor of reading the same file in this process with buffered 128-byte reads
// (fopen and one fread per record). Prints the median wall time of each, their
// ratio and the program's peak RSS: a flat RSS shows the directory is
// streamed, not held.
//
// After the timed runs of each size the last record is made a hit and the
// program is run once more: it must sign that message, which shows that it
// read the directory to its end. A program that fails or skips it fails the
// benchmark.
//
//   build-rel/dms_scan_bench [--program PATH] [--runs K] [--max-records N] [--dir DIR]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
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
  long runs = 5;
  long maxRecords = 1000000;
  std::string dir;
};

void Usage() {
  std::fprintf(
      stderr,
      "usage: dms_scan_bench [--program PATH] [--runs K] [--max-records N] [--dir DIR]\n"
      "  --program PATH    the program to run (default: penmark beside this benchmark)\n"
      "  --runs K          runs of the program and of the floor per size (default 5)\n"
      "  --max-records N   the largest directory, in records (default 1000000)\n"
      "  --dir DIR         where to build the station (default /dev/shm, else $TMPDIR or /tmp)\n");
}

bool ParseOptions(int argc, char** argv, Options* o) {
  o->program = bench::ProgramBeside(argv[0]);
  // Every option takes a value.
  for (int i = 1; i < argc; i += 2) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--program" && value) {
      o->program = value;
    } else if (a == "--runs" && bench::ParseCount(value, 1, 99, &o->runs)) {
    } else if (a == "--max-records" && bench::ParseCount(value, 10000, 100000000, &o->maxRecords)) {
    } else if (a == "--dir" && value) {
      o->dir = value;
    } else {
      Usage();
      return false;
    }
  }
  if (o->dir.empty()) {
    const char* tmp = getenv("TMPDIR");
    o->dir = bench::Exists("/dev/shm") ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
  }
  return true;
}

// The bare floor: every record read into a struct by a buffered 128-byte
// read. The status byte of each is summed, and the sum checked, so the loop
// does real work.
struct RawRecord {
  unsigned char bytes[kDirectoryRecordSize];
};

bool FloorScan(const std::string& path, long count, double* seconds) {
  const auto start = std::chrono::steady_clock::now();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  RawRecord r;
  long records = 0;
  unsigned long statusSum = 0;
  while (std::fread(&r, sizeof r, 1, f) == 1) {
    statusSum += r.bytes[1];
    ++records;
  }
  std::fclose(f);
  *seconds = bench::SecondsSince(start);
  return records == count && statusSum == static_cast<unsigned long>(count) * 'N';
}

struct SizeResult {
  long records = 0;
  double programSeconds = 0;
  double floorSeconds = 0;
  long maxRssKb = 0;
};

int Bench(const Options& o, const std::string& program, const std::string& scratch) {
  const std::string station = scratch + "/station";
  const std::string out = scratch + "/out.txt", err = scratch + "/err.txt";
  if (mkdir(station.c_str(), 0755) != 0 || mkdir((station + "/MAIL").c_str(), 0755) != 0 ||
      !bench::LinkProgram(station, program)) {
    std::fprintf(stderr, "cannot build the station in %s\n", station.c_str());
    return 1;
  }
  const std::string dms = station + "/QUAYNET.DMS";

  std::printf("program  %s\n", program.c_str());
  std::printf("station  %s (%s); median of %ld runs each\n", station.c_str(),
              bench::FileSystemName(station).c_str(), o.runs);
  std::printf("floor    fopen + fread of one 128-byte record at a time, in this process\n\n");

  // The fixed cost of starting the program, for reading the small sizes.
  if (!bench::WriteWholeFile(dms, "")) return 1;
  std::vector<double> startTimes;
  for (long k = 0; k < o.runs; ++k) {
    const ChildRun run = bench::RunProgram(station, out, err);
    if (!bench::CheckExit(run, "an empty QUAYNET.DMS", out, err)) return 1;
    startTimes.push_back(run.seconds);
  }

  const double startSeconds = bench::Median(startTimes);
  std::printf("program start on an empty QUAYNET.DMS: %.6f s (median of %ld); the scan is the\n"
              "program's time less that start, and its ratio to the floor is the goal's\n\n",
              startSeconds, o.runs);
  std::printf("%10s %9s %11s %11s %11s %7s %7s %11s %12s  %s\n", "records", "DMS MB", "program s",
              "scan s", "floor s", "whole", "scan", "scan<=1.2", "peak RSS KB", "last record");
  std::fflush(stdout);
  std::vector<SizeResult> results;
  for (long count = 10000; count <= o.maxRecords; count *= 10) {
    if (!bench::WritePassedDirectory(dms, count)) {
      std::fprintf(stderr, "cannot write %s\n", dms.c_str());
      return 1;
    }
    SizeResult s;
    s.records = count;
    std::vector<double> programTimes, floorTimes;
    const std::string what = "QUAYNET.DMS of " + std::to_string(count) + " records";
    // Program and floor take turns, so both see the same state of the machine.
    for (long k = 0; k < o.runs; ++k) {
      const ChildRun run = bench::RunProgram(station, out, err);
      if (!bench::CheckExit(run, what.c_str(), out, err)) return 1;
      programTimes.push_back(run.seconds);
      s.maxRssKb = std::max(s.maxRssKb, run.maxRssKb);
      double floorSeconds = 0;
      if (!FloorScan(dms, count, &floorSeconds)) {
        std::fprintf(stderr, "the floor scan of %s did not read %ld records\n", dms.c_str(), count);
        return 1;
      }
      floorTimes.push_back(floorSeconds);
    }
    s.programSeconds = bench::Median(programTimes);
    s.floorSeconds = bench::Median(floorTimes);
    if (!bench::LastRecordSigned(station, count, out, err)) return 1;
    const double scanSeconds = s.programSeconds - startSeconds;
    const double whole = s.programSeconds / s.floorSeconds;
    const double ratio = scanSeconds / s.floorSeconds;
    const double megabytes = static_cast<double>(count) * kDirectoryRecordSize / 1e6;
    std::printf("%10ld %9.2f %11.6f %11.6f %11.6f %7.2f %7.2f %11s %12ld  %s\n", count, megabytes,
                s.programSeconds, scanSeconds, s.floorSeconds, whole, ratio,
                ratio <= 1.2 ? "met" : "MISSED", s.maxRssKb, "signed");
    std::fflush(stdout);
    results.push_back(s);
  }

  long low = results.front().maxRssKb, high = low;
  for (const SizeResult& s : results) {
    low = std::min(low, s.maxRssKb);
    high = std::max(high, s.maxRssKb);
  }
  const bool flat = high - low <= 1024;
  const bool small = high < 8 * 1024;
  std::printf(
      "\npeak RSS %ld to %ld KB, spread %ld KB; goal flat (spread <= 1024 KB) and under "
      "8 MB: %s\n",
      low, high, high - low, flat && small ? "met" : "MISSED");
  std::printf(
      "last record: made the only hit after the timed runs, and signed: the program "
      "read to the end\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) return 2;
  const std::string program = bench::FoundProgram(o.program);
  if (program.empty()) return 1;
  const std::string scratch = bench::MakeScratchDir(o.dir, "penmark-scan-");
  if (scratch.empty()) return 1;
  const int status = Bench(o, program, scratch);
  bench::RemoveTree(scratch);
  return status;
}
