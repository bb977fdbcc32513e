// The memory of a dry run of one very large message: a station of one
// message of 512 MB (a host line, a reply line every fifth line, so that the
// whole message is one hunk of the diff), run as `penmark --dry-run` with
// the program as a separate process and its scratch files in a directory of
// the benchmark ($TMPDIR). The dry run reads the old text from its file,
// writes the new one to an unnamed scratch file and the diff a hunk at a
// time, so its peak RSS stays small (the goal: under 64 MB) whatever the
// message's size. The diff is then applied with patch -p0 from the
// station's directory, and the patched message is checked line by line
// against what signing must make of it.
//
//   build-rel/dry_run_bench [--megabytes N] [--program PATH] [--dir DIR]
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_station.h"

namespace {

struct Options {
  long megabytes = 512;
  std::string program;
  std::string dir = "/tmp";  // on disk: the message, its new text and the diff take gigabytes
};

bool ParseOptions(int argc, char** argv, Options* o) {
  o->program = bench::ProgramBeside(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--megabytes" && more && bench::ParseCount(argv[i + 1], 1, 4096, &o->megabytes)) {
      ++i;
    } else if (a == "--program" && more) {
      o->program = argv[++i];
    } else if (a == "--dir" && more) {
      o->dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--megabytes N] [--program PATH] [--dir DIR]\n", argv[0]);
      return false;
    }
  }
  return true;
}

std::string Text(long k) {
  return "line " + std::to_string(k) + ": the quick brown fox jumps over the lazy dog";
}
// Line |k| of the message body: every fifth a quoted reply line.
std::string BodyLine(long k) { return k % 5 == 0 ? "> > " + Text(k) : Text(k); }
// The same line as signing leaves it: "> > x" closes up to ">>x".
std::string SignedLine(long k) { return k % 5 == 0 ? ">>" + Text(k) : Text(k); }

// The names in |dir|, but "." and "..".
int EntriesIn(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
  closedir(d);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) return 2;
  const std::string program = bench::FoundProgram(o.program);
  if (program.empty()) return 1;
  const std::string scratch = bench::MakeScratchDir(o.dir, "penmark-dry-");
  if (scratch.empty()) return 1;
  const std::string station = scratch + "/station";
  const std::string mail = station + "/MAIL";
  const std::string tmp = scratch + "/tmp";
  const std::string diff = scratch + "/diff";
  int status = 1;
  do {
    if (mkdir(station.c_str(), 0755) != 0 || mkdir(mail.c_str(), 0755) != 0 ||
        mkdir(tmp.c_str(), 0700) != 0)
      break;
    std::string dms;
    bench::AppendRecord(bench::NewRecord(1, "AB1CD", "A long one", "10001-AB1CD"), &dms);
    if (!bench::WriteWholeFile(station + "/QUAYNET.DMS", dms)) break;
    const std::string path = mail + "/" + bench::MessageName(1);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) break;
    std::fputs("#QNT 1 AB1CD\r\n\r\n", f);
    long lines = 0;
    for (long size = 0; size < o.megabytes * 1000000; ++lines) {
      const std::string line = BodyLine(lines) + "\r\n";
      std::fwrite(line.data(), 1, line.size(), f);
      size += static_cast<long>(line.size());
    }
    if (std::fclose(f) != 0) break;
    if (!bench::LinkProgram(station, program)) break;
    struct stat before;
    if (stat(path.c_str(), &before) != 0) break;

    std::printf("program  %s\n", program.c_str());
    std::printf("message  %ld lines, %ld MB, in %s (%s)\n", lines, o.megabytes, mail.c_str(),
                bench::FileSystemName(mail).c_str());
    // The scratch files of the dry run go where the benchmark can see them.
    setenv("TMPDIR", tmp.c_str(), 1);
    const bench::ChildRun run = bench::RunChild({station + "/penmark", "--dry-run"}, station, diff, "");
    if (!bench::ExitedWith(run, 0)) {
      std::fprintf(stderr, "FAILED: the dry run %s\n", bench::Describe(run).c_str());
      break;
    }
    struct stat after;
    if (stat(path.c_str(), &after) != 0 || after.st_size != before.st_size ||
        after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || EntriesIn(mail) != 1 ||
        EntriesIn(tmp) != 0) {
      std::fprintf(stderr, "FAILED: the dry run changed the station or left a scratch file\n");
      break;
    }
    struct stat diffStat;
    stat(diff.c_str(), &diffStat);
    std::printf("dry run  in %.2f s, a diff of %lld MB\n", run.seconds,
                static_cast<long long>(diffStat.st_size / 1000000));

    // patch -p0 from the station's directory, as an operator would.
    const bench::ChildRun patch = bench::RunChild(
        {"patch", "-p0", "--silent", "--force", "--fuzz=0", "--no-backup-if-mismatch", "-i", diff},
        station, "", "", 1800);
    if (!bench::ExitedWith(patch, 0)) {
      std::fprintf(stderr, "FAILED: patch -p0 %s\n", bench::Describe(patch).c_str());
      break;
    }
    // The host line and the empty line after it are gone, each reply line
    // closed up, the copy line added.
    const long wrong = bench::FirstWrongLine(path, lines, SignedLine);
    if (wrong >= 0) {
      std::fprintf(stderr, "FAILED: the patched message differs at its line %ld\n", wrong);
      break;
    }
    std::printf("patched  every line as signing must leave it\n");
    std::printf("peak RSS %ld KB of the dry run (goal: under 64 MB)\n", run.maxRssKb);
    status = run.maxRssKb < 64 * 1024 ? 0 : 1;
    if (status != 0) std::fprintf(stderr, "FAILED: the peak RSS of the dry run is 64 MB or more\n");
  } while (false);
  bench::RemoveTree(scratch);
  return status;
}
