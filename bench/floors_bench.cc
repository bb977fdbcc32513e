// Runs the program beside the two floor programs of ../shared/perf, the least
// work that a run must do: floor_scan reads QUAYNET.DMS in 128-byte records
// through a buffered stream, floor_sign reads QUAYNET.DMS once and then, for
// each message of a list, reads it whole and replaces it durably by a
// temporary file 200 bytes longer (fsync, rename, fsync of MAIL), and after
// each message a small mark file the same way. The floors are built here from
// their sources with g++ -O2.
//
// Three stations, each built once and copied afresh for every run:
//   scan        1,000,000 records, none selected, on tmpfs; goal <= 1.2 x floor_scan
//   sign tmpfs  100,000 records, 10,000 selected, on tmpfs; goal <= 1.35 x floor_sign
//   sign disk   20,000 records, 2,000 selected, on the disk file system of
//               $TMPDIR (else /tmp); goal <= 1.2 x floor_sign
// A signing station has PENMARK.CFG (SUPCALL=G4ABC W1AW, NICE_RE, ACK_P,
// NOSIGN=SYSOP), the header and signature templates of both callsigns, a
// quote file and messages of about 2 KB with host lines and quoted reply
// lines; BID serials rise, and PENMARK.BID marks the first tenth of the
// selected records as signed before. Only the selected records have message
// files. floor_sign gets the list of the messages that a run signs.
//
// Each round runs floor, program, program, floor (A B B A), every run a whole
// process (its start included) on a fresh copy of its station, standard input
// /dev/null, standard output and error to files, no controlling terminal, the
// station's file system flushed just before. The medians of the runs' wall
// times give the ratio against the goal.
//
// After each run of the program every message it should sign must end with
// the copy line "* PENMARK v 2.5" (a private one with "/Ack" after it, as
// ACK_P asks), the messages below the mark must be the same files with the
// same bytes, PENMARK.BID must hold the last serial and no temporary file may
// be left; after the scan rounds the last record is made a hit once and must
// be signed. A run that fails any of that fails the benchmark.
//
//   build-rel/floors_bench [--program PATH] [--floors DIR] [--rounds K] [--only scan|tmpfs|disk]
//                          [--tmpfs DIR] [--disk DIR]
//                          [--scan-records N] [--tmpfs-messages N] [--disk-messages N]
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_station.h"

namespace {

using bench::ChildRun;

// The bytes that floor_sign adds to each message, about what signing adds.
constexpr long kFloorExtraBytes = 200;

struct Options {
  std::string program;
  std::string floors;  // the directory of floor_scan.cpp and floor_sign.cpp
  long rounds = 5;
  bool scan = true, signTmpfs = true, signDisk = true;
  std::string tmpfs = "/dev/shm";
  std::string disk;
  long scanRecords = 1000000;
  long tmpfsMessages = 10000;
  long diskMessages = 2000;
  std::string keep;  // where each part's station is kept, for a profiler
};

void Usage() {
  std::fprintf(
      stderr,
      "usage: floors_bench [--program PATH] [--floors DIR] [--rounds K] [--only scan|tmpfs|disk]\n"
      "                    [--tmpfs DIR] [--disk DIR]\n"
      "                    [--scan-records N] [--tmpfs-messages N] [--disk-messages N] [--keep DIR]\n"
      "  --program PATH      the program to run (default: penmark beside this benchmark)\n"
      "  --floors DIR        where floor_scan.cpp and floor_sign.cpp are (default\n"
      "                      /work/shared/perf, else ../shared/perf beside the repository)\n"
      "  --rounds K          rounds of floor, program, program, floor (default 5)\n"
      "  --only PART         the scan, the signing on tmpfs or the signing on disk alone\n"
      "  --tmpfs DIR         where the tmpfs stations go (default /dev/shm)\n"
      "  --disk DIR          where the disk station and the floors go (default $TMPDIR or /tmp)\n"
      "  --scan-records N    records of the scan station (default 1000000)\n"
      "  --tmpfs-messages N  selected messages of the tmpfs signing station (default 10000)\n"
      "  --disk-messages N   selected messages of the disk signing station (default 2000)\n"
      "  --keep DIR          keep each part's station as it was before a run in DIR/<part>\n"
      "A signing station has ten records for each selected message.\n");
}

bool ParseOptions(int argc, char** argv, Options* o) {
  o->program = bench::ProgramBeside(argv[0]);
  // Every option takes a value.
  for (int i = 1; i < argc; i += 2) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    const std::string v = value ? value : "";
    if (a == "--program" && value) {
      o->program = v;
    } else if (a == "--floors" && value) {
      o->floors = v;
    } else if (a == "--rounds" && bench::ParseCount(value, 1, 99, &o->rounds)) {
    } else if (a == "--only" && (v == "scan" || v == "tmpfs" || v == "disk")) {
      o->scan = v == "scan";
      o->signTmpfs = v == "tmpfs";
      o->signDisk = v == "disk";
    } else if (a == "--tmpfs" && value) {
      o->tmpfs = v;
    } else if (a == "--disk" && value) {
      o->disk = v;
    } else if (a == "--scan-records" && bench::ParseCount(value, 1, 100000000, &o->scanRecords)) {
      // A station of this many records, all passed over.
    } else if (a == "--tmpfs-messages" && bench::ParseCount(value, 10, 80000, &o->tmpfsMessages)) {
      // Ten records per message: serials of six digits and room in the BID.
    } else if (a == "--disk-messages" && bench::ParseCount(value, 10, 80000, &o->diskMessages)) {
    } else if (a == "--keep" && value) {
      o->keep = v;
    } else {
      Usage();
      return false;
    }
  }
  if (o->disk.empty()) {
    const char* tmp = getenv("TMPDIR");
    o->disk = tmp && *tmp ? tmp : "/tmp";
  }
  return true;
}

// The directory of the floors' sources: the one given, else the shared one,
// else ../shared/perf beside the repository.
std::string FloorSources(const Options& o) {
  if (!o.floors.empty()) return o.floors;
  for (const std::string& dir :
       {std::string("/work/shared/perf"), std::string(PENMARK_SOURCE_DIR) + "/../shared/perf"})
    if (bench::Exists(dir + "/floor_scan.cpp") && bench::Exists(dir + "/floor_sign.cpp"))
      return dir;
  return "/work/shared/perf";
}

// Builds |name| from |sources|/<name>.cpp into |bin| with g++ -O2.
bool BuildFloor(const std::string& sources, const std::string& bin, const std::string& name) {
  const std::string source = sources + "/" + name + ".cpp";
  const std::string err = bin + "/" + name + ".build.txt";
  if (!bench::Exists(source)) {
    std::fprintf(stderr, "no floor source %s (give --floors DIR)\n", source.c_str());
    return false;
  }
  const ChildRun run = bench::RunChild({"g++", "-O2", "-o", bin + "/" + name, source}, bin, err, err);
  if (bench::ExitedWith(run, 0)) return true;
  std::fprintf(stderr, "FAILED: g++ -O2 %s %s\n", source.c_str(), bench::Describe(run).c_str());
  bench::ShowFile("its output", err);
  return false;
}

// ---------------------------------------------------------------------------
// The stations.

// A station built once in |pristine| and copied to |run| for every run.
struct Station {
  std::string scratch;   // its directory: the pristine station, the copy, LIST, outputs
  std::string pristine;  // the station as built
  std::string run;       // the copy a run works on
  std::string list;      // LIST for floor_sign
  long records = 0;
  unsigned long statusSum = 0;       // of all records, as the floors print it
  std::vector<std::string> toSign;   // message files (in MAIL) that a run signs
  std::vector<bool> privateMessage;  // of each of them: "/Ack" follows the copy line
  std::vector<std::string> belowMark;  // message files that a run leaves alone
  std::string lastSerial;            // what PENMARK.BID holds after a run
  long messageBytes = 0;             // of the messages to sign
};

bool MakeStationDirs(const std::string& station, const std::string& program) {
  return mkdir(station.c_str(), 0755) == 0 && mkdir((station + "/MAIL").c_str(), 0755) == 0 &&
         bench::LinkProgram(station, program);
}

// The scan station: |records| records that the program passes by.
bool BuildScanStation(const std::string& program, long records, Station* s) {
  s->pristine = s->scratch + "/pristine";
  s->run = s->scratch + "/station";
  s->records = records;
  s->statusSum = static_cast<unsigned long>(records) * 'N';
  return MakeStationDirs(s->pristine, program) &&
         bench::WritePassedDirectory(s->pristine + "/QUAYNET.DMS", records);
}

// The signing station of |messages| selected records among ten times as
// many; the first tenth of them lie at or below the mark in PENMARK.BID.
bool BuildSignStation(const std::string& program, long messages, Station* s) {
  s->pristine = s->scratch + "/pristine";
  s->run = s->scratch + "/station";
  s->list = s->scratch + "/LIST";
  s->records = messages * 10;
  if (!MakeStationDirs(s->pristine, program)) return false;
  const long belowMark = messages / 10;
  std::string dms, list, mark;
  dms.reserve(static_cast<size_t>(s->records) * kDirectoryRecordSize);
  for (long k = 1; k <= s->records; ++k) {
    const int32_t number = static_cast<int32_t>(k);
    const std::string serial = std::to_string(100000 + k);
    DirectoryRecord r;
    if (k % 10 != 0) {
      // Mail of other stations: the sender is neither the BID's callsign nor
      // one of SUPCALL.
      r = bench::NewRecord(number, "XY9ZZ", "Bulletin " + std::to_string(k), serial + "-DB0XYZ");
      if (k % 7 == 0) SetField(r.toCall, "SYSOP");
    } else {
      const long j = k / 10;  // the j-th selected record
      const std::string call = j % 2 ? "G4ABC" : "W1AW";
      r = bench::NewRecord(number, call, "Station news " + std::to_string(j), serial + "-" + call);
      if (j % 4 == 0) {
        r.msgType = 'P';
        SetField(r.toCall, "EF3GH");
      }
      if (j % 3 == 0) SetField(r.atBbs, "DB0XYZ");
      if (j % 10 == 0) r.status = 'H';
      const std::string name = bench::MessageName(number);
      const std::string text = bench::MessageText(k);
      if (!bench::WriteWholeFile(s->pristine + "/MAIL/" + name, text)) return false;
      if (j <= belowMark) {
        s->belowMark.push_back(name);
        mark = serial;
      } else {
        s->toSign.push_back(name);
        s->privateMessage.push_back(r.msgType == 'P');
        s->messageBytes += static_cast<long>(text.size());
        list += name + "\n";
        s->lastSerial = serial;
      }
    }
    s->statusSum += static_cast<unsigned char>(r.status);
    bench::AppendRecord(r, &dms);
  }
  std::string quotes;
  for (int q = 1; q <= 20; ++q)
    quotes += "Quote number " + std::to_string(q) + ": keep the frequency clean.\r\n";
  const std::string header = "De %M @ %B, %D1 %T\r\nSubject: %S (BID %#)\r\n";
  const std::string signature = "73 de %M - %D2 %D\r\n%O\r\n";
  const std::string& p = s->pristine;
  return bench::WriteWholeFile(p + "/QUAYNET.DMS", dms) &&
         bench::WriteWholeFile(p + "/PENMARK.CFG",
                               "SUPCALL=G4ABC W1AW\r\nNICE_RE\r\nACK_P\r\nNOSIGN=SYSOP\r\n") &&
         bench::WriteWholeFile(p + "/PENMARK.BID", mark) &&
         bench::WriteWholeFile(p + "/G4ABC.HDR", header) &&
         bench::WriteWholeFile(p + "/G4ABC.SIG", signature) &&
         bench::WriteWholeFile(p + "/W1AW.HDR", header) &&
         bench::WriteWholeFile(p + "/W1AW.SIG", signature) &&
         bench::WriteWholeFile(p + "/PENMARK.ORI", quotes) && bench::WriteWholeFile(s->list, list);
}

// ---------------------------------------------------------------------------
// The checks after a run.

// The floor ended with exit code 0 and said what it read.
bool FloorDid(const ChildRun& run, const std::string& expected, const std::string& out,
              const std::string& err) {
  std::string said;
  bench::ReadWholeFile(out, &said);
  if (bench::ExitedWith(run, 0) && said == expected) return true;
  std::fprintf(stderr, "FAILED: the floor %s; it said \"%s\", not \"%s\"\n",
               bench::Describe(run).c_str(), said.c_str(), expected.c_str());
  bench::ShowFile("its standard error", err);
  return false;
}

bool EndsWith(const std::string& bytes, const std::string& tail) {
  return bytes.size() >= tail.size() &&
         bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0;
}

// The inode of each message below the mark in the copy, taken before a run.
std::vector<ino_t> InodesBelowMark(const Station& s) {
  std::vector<ino_t> inodes;
  for (const std::string& name : s.belowMark) {
    struct stat st;
    inodes.push_back(lstat((s.run + "/MAIL/" + name).c_str(), &st) == 0 ? st.st_ino : 0);
  }
  return inodes;
}

// What the program must have left in the signing station: every message to
// sign signed, every one below the mark the same file with the same bytes,
// the last serial in PENMARK.BID, no temporary file.
bool SignedAsItShould(const Station& s, const std::vector<ino_t>& inodesBefore) {
  const std::string copyLine = std::string(bench::kCopyLine) + "\r\n";
  const std::string ackLine = copyLine + "/Ack\r\n";
  long notSigned = 0, touched = 0;
  std::string firstUnsigned, firstTouched;
  std::string bytes, before;
  for (size_t i = 0; i < s.toSign.size(); ++i) {
    const std::string path = s.run + "/MAIL/" + s.toSign[i];
    if (!bench::ReadWholeFile(path, &bytes) ||
        !EndsWith(bytes, s.privateMessage[i] ? ackLine : copyLine)) {
      if (notSigned++ == 0) firstUnsigned = path;
    }
  }
  for (size_t i = 0; i < s.belowMark.size(); ++i) {
    const std::string path = s.run + "/MAIL/" + s.belowMark[i];
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || st.st_ino != inodesBefore[i] ||
        !bench::ReadWholeFile(path, &bytes) ||
        !bench::ReadWholeFile(s.pristine + "/MAIL/" + s.belowMark[i], &before) || bytes != before) {
      if (touched++ == 0) firstTouched = path;
    }
  }
  std::string mark;
  bench::ReadWholeFile(s.run + "/PENMARK.BID", &mark);
  const bool temporaries =
      bench::Exists(s.run + "/MAIL/PENMARK.$$$") || bench::Exists(s.run + "/PENMARK.BI$") ||
      bench::Exists(s.run + "/PENMARK.JNL");
  if (notSigned != 0)
    std::fprintf(stderr,
                 "FAILED: %ld of the %zu messages to sign do not end with \"%s\" (a private one "
                 "with \"/Ack\" after it); the first is %s\n",
                 notSigned, s.toSign.size(), bench::kCopyLine, firstUnsigned.c_str());
  if (touched != 0)
    std::fprintf(stderr,
                 "FAILED: %ld of the %zu messages below the mark were touched; the first is %s\n",
                 touched, s.belowMark.size(), firstTouched.c_str());
  if (mark != s.lastSerial)
    std::fprintf(stderr, "FAILED: PENMARK.BID holds \"%s\", not the last serial %s\n",
                 mark.c_str(), s.lastSerial.c_str());
  if (temporaries) std::fprintf(stderr, "FAILED: a temporary file was left in %s\n", s.run.c_str());
  return notSigned == 0 && touched == 0 && mark == s.lastSerial && !temporaries;
}

// ---------------------------------------------------------------------------
// The rounds.

enum class Part { kScan, kSign };

struct Times {
  std::vector<double> program, floor;
  std::vector<double> roundRatios;  // of each round: its two program runs over its two floor runs
  long programRssKb = 0, floorRssKb = 0;
};

// One run of the floor (|floor| true) or the program on a fresh copy of the
// station; false when it failed or left the station wrong.
bool OneRun(Part part, const Station& s, const std::string& floorBinary, bool floor,
            double* seconds, long* rssKb) {
  const std::string out = s.scratch + "/out.txt", err = s.scratch + "/err.txt";
  if (bench::Exists(s.run)) bench::RemoveTree(s.run);
  if (!bench::CopyTree(s.pristine, s.run)) return false;
  const std::vector<ino_t> inodes = part == Part::kSign ? InodesBelowMark(s) : std::vector<ino_t>();
  bench::SyncFileSystemOf(s.run);
  ChildRun run;
  if (floor) {
    std::vector<std::string> args = {floorBinary, s.run + "/QUAYNET.DMS"};
    if (part == Part::kSign) args = {floorBinary, s.run, s.list, std::to_string(kFloorExtraBytes)};
    run = bench::RunChild(args, s.run, out, err);
  } else {
    run = bench::RunProgram(s.run, out, err);
  }
  *seconds = run.seconds;
  *rssKb = run.maxRssKb;
  if (floor) {
    char expected[128];
    if (part == Part::kScan)
      std::snprintf(expected, sizeof expected, "%ld records, %lu\n", s.records, s.statusSum);
    else
      std::snprintf(expected, sizeof expected, "%ld records (%lu), %zu messages\n", s.records,
                    s.statusSum, s.toSign.size());
    return FloorDid(run, expected, out, err);
  }
  if (!bench::CheckExit(run, s.run, out, err)) return false;
  if (part == Part::kScan) {
    if (!bench::Exists(s.run + "/PENMARK.BID")) return true;
    std::fprintf(stderr, "FAILED: the program marked a record of a station without a hit\n");
    return false;
  }
  if (SignedAsItShould(s, inodes)) return true;
  bench::ShowFile("standard output", out);
  bench::ShowFile("standard error", err);
  return false;
}

bool Rounds(const Options& o, Part part, const Station& s, const std::string& floorBinary,
            Times* t) {
  for (long round = 0; round < o.rounds; ++round) {
    double programSum = 0, floorSum = 0;
    for (const bool floor : {true, false, false, true}) {
      double seconds = 0;
      long rss = 0;
      if (!OneRun(part, s, floorBinary, floor, &seconds, &rss)) return false;
      (floor ? t->floor : t->program).push_back(seconds);
      (floor ? floorSum : programSum) += seconds;
      long& peak = floor ? t->floorRssKb : t->programRssKb;
      peak = std::max(peak, rss);
    }
    t->roundRatios.push_back(programSum / floorSum);
  }
  return true;
}

struct Result {
  std::string name;
  std::string fileSystem;
  double goal = 0;
  Times times;
};

void PrintResult(const Result& r) {
  const auto range = [](const std::vector<double>& v) {
    return std::make_pair(*std::min_element(v.begin(), v.end()),
                          *std::max_element(v.begin(), v.end()));
  };
  const double program = bench::Median(r.times.program), floor = bench::Median(r.times.floor);
  const double ratio = program / floor;
  const auto [pLow, pHigh] = range(r.times.program);
  const auto [fLow, fHigh] = range(r.times.floor);
  const auto [rLow, rHigh] = range(r.times.roundRatios);
  std::printf("%-10s %-9s %8.4f %6.4f-%-7.4f %8.4f %6.4f-%-7.4f %6.2f %5.2f-%-5.2f <= %.2f %s\n",
              r.name.c_str(), r.fileSystem.c_str(), program, pLow, pHigh, floor, fLow, fHigh,
              ratio, rLow, rHigh, r.goal, ratio <= r.goal ? "met" : "MISSED");
  std::fflush(stdout);
}

// Builds the station of one part in a scratch directory of |base| (meant to
// be on a disk file system when |onDisk|, else on tmpfs), runs its
// rounds and prints its row; false when anything failed.
bool BenchPart(const Options& o, const std::string& program, Part part, const std::string& name,
               const std::string& base, bool onDisk, long size, double goal,
               const std::string& floorBinary, std::vector<Result>* results) {
  Station s;
  s.scratch = bench::MakeScratchDir(base, "penmark-floors-");
  if (s.scratch.empty()) return false;
  bool ok = part == Part::kScan ? BuildScanStation(program, size, &s)
                                : BuildSignStation(program, size, &s);
  Result r;
  r.name = name;
  r.fileSystem = bench::FileSystemName(s.scratch);
  r.goal = goal;
  if (!ok) {
    std::fprintf(stderr, "cannot build the station in %s\n", s.scratch.c_str());
  } else {
    if (part == Part::kScan)
      std::printf("station  %-11s %ld records, none selected (%.1f MB), in %s (%s)\n", name.c_str(),
                  s.records, static_cast<double>(s.records) * kDirectoryRecordSize / 1e6, s.scratch.c_str(), r.fileSystem.c_str());
    else
      std::printf("station  %-11s %ld records, %zu selected to sign (%.0f bytes on average) and %zu "
                  "below the mark, in %s (%s)\n",
                  name.c_str(), s.records, s.toSign.size(),
                  static_cast<double>(s.messageBytes) / static_cast<double>(s.toSign.size()),
                  s.belowMark.size(), s.scratch.c_str(), r.fileSystem.c_str());
    const bool onTmpfs = r.fileSystem == "tmpfs" || r.fileSystem == "ramfs";
    if (onDisk == onTmpfs)
      std::printf("         warning: this is %s; give %s\n", onDisk ? "no disk" : "no tmpfs",
                  onDisk ? "--disk DIR (or TMPDIR) on a disk file system" : "--tmpfs DIR");
    std::fflush(stdout);
    ok = Rounds(o, part, s, floorBinary, &r.times);
    if (ok && part == Part::kScan) {
      // Once: the last record made a hit, which the program must sign.
      bench::RemoveTree(s.run);
      ok = bench::CopyTree(s.pristine, s.run) &&
           bench::LastRecordSigned(s.run, s.records, s.scratch + "/out.txt",
                                   s.scratch + "/err.txt");
    }
  }
  if (ok && !o.keep.empty()) {
    const std::string kept = o.keep + "/" + (part == Part::kScan ? "scan" : onDisk ? "disk" : "tmpfs");
    if (bench::Exists(kept)) bench::RemoveTree(kept);
    ok = bench::CopyTree(s.pristine, kept);
    std::printf("kept     %s%s\n", kept.c_str(), ok ? "" : ": FAILED");
  }
  bench::RemoveTree(s.scratch);
  if (ok) results->push_back(r);
  return ok;
}

int Bench(const Options& o, const std::string& program) {
  const auto start = std::chrono::steady_clock::now();
  const std::string sources = FloorSources(o);
  const std::string bin = bench::MakeScratchDir(o.disk, "penmark-floor-programs-");
  if (bin.empty()) return 1;
  if (!BuildFloor(sources, bin, "floor_scan") || !BuildFloor(sources, bin, "floor_sign")) {
    bench::RemoveTree(bin);
    return 1;
  }
  std::printf("program  %s\n", program.c_str());
  std::printf("floors   %s/floor_scan.cpp and floor_sign.cpp (EXTRA %ld), built with g++ -O2\n",
              sources.c_str(), kFloorExtraBytes);
  std::printf("rounds   %ld of floor, program, program, floor: %ld runs of each per part,\n"
              "         each a whole process on a fresh copy of its station\n",
              o.rounds, 2 * o.rounds);
  const std::string loadBefore = bench::LoadAverages();
  std::printf("load     %s (1, 5, 15 minutes) at the start\n", loadBefore.c_str());
  std::fflush(stdout);

  std::vector<Result> results;
  bool ok = true;
  std::printf("\n");
  if (ok && o.scan)
    ok = BenchPart(o, program, Part::kScan, "scan", o.tmpfs, false, o.scanRecords, 1.2,
                   bin + "/floor_scan", &results);
  if (ok && o.signTmpfs)
    ok = BenchPart(o, program, Part::kSign, "sign tmpfs", o.tmpfs, false, o.tmpfsMessages, 1.35,
                   bin + "/floor_sign", &results);
  if (ok && o.signDisk)
    ok = BenchPart(o, program, Part::kSign, "sign disk", o.disk, true, o.diskMessages, 1.2,
                   bin + "/floor_sign", &results);
  bench::RemoveTree(bin);

  std::printf("\n%-10s %-9s %8s %-14s %8s %-14s %6s %-11s %s\n", "part", "fs", "program",
              "(min-max) s", "floor", "(min-max) s", "ratio", "(rounds)", "goal");
  for (const Result& r : results) PrintResult(r);
  if (!results.empty()) {
    std::printf("\nratio: median of the program's runs over the median of the floor's; (rounds):\n"
                "the lowest and highest ratio of one round's two runs of each\n");
    std::printf("peak RSS of the program:");
    for (const Result& r : results)
      std::printf(" %s %ld KB%s", r.name.c_str(), r.times.programRssKb,
                  &r == &results.back() ? "\n" : ",");
  }
  if (ok)
    std::printf("every run of the program left its station as it should (messages signed, those "
                "below the mark untouched, the mark, no temporary file; the scan's last record)\n");
  std::printf("load     %s at the end; whole benchmark %.0f s\n", bench::LoadAverages().c_str(),
              bench::SecondsSince(start));
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) return 2;
  const std::string program = bench::FoundProgram(o.program);
  if (program.empty()) return 1;
  return Bench(o, program);
}
