// The memory of signing one very large message: a station of one message of
// about 100 MB (a host line, reply lines and text), run with the program as
// a separate process. The text between the passes stays in memory only up
// to its bound and goes to a scratch file past it, so the peak RSS stays
// small whatever the message's size. The signed message is checked line by
// line against what signing must make of it.
//
//   build-rel/big_message_bench [--megabytes N] [--program PATH] [--dir DIR]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_station.h"

namespace {

struct Options {
  long megabytes = 100;
  std::string program;
  std::string dir = "/dev/shm";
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

// Line |k| of the message body: every fifth a quoted reply line.
std::string BodyLine(long k) {
  const std::string text = "line " + std::to_string(k) + ": the quick brown fox jumps over the lazy dog";
  return k % 5 == 0 ? "> > " + text : text;
}

// The same line as signing leaves it: "> > x" closes up to ">>x".
std::string SignedLine(long k) {
  const std::string text = "line " + std::to_string(k) + ": the quick brown fox jumps over the lazy dog";
  return k % 5 == 0 ? ">>" + text : text;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) return 2;
  const std::string program = bench::FoundProgram(o.program);
  if (program.empty()) return 1;
  const std::string scratch = bench::MakeScratchDir(o.dir, "penmark-big-");
  if (scratch.empty()) return 1;
  const std::string station = scratch + "/station";
  const std::string mail = station + "/MAIL";
  int status = 1;
  do {
    if (mkdir(station.c_str(), 0755) != 0 || mkdir(mail.c_str(), 0755) != 0) break;
    std::string dms;
    bench::AppendRecord(bench::NewRecord(1, "AB1CD", "A long one", "10001-AB1CD"), &dms);
    if (!bench::WriteWholeFile(station + "/QUAYNET.DMS", dms)) break;
    // The message, written a piece at a time.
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

    std::printf("program  %s\n", program.c_str());
    std::printf("message  %ld lines, %ld MB, in %s (%s)\n", lines, o.megabytes, mail.c_str(),
                bench::FileSystemName(mail).c_str());
    const bench::ChildRun run = bench::RunProgram(station, "", "");
    if (!bench::ExitedWith(run, 0)) {
      std::fprintf(stderr, "FAILED: the program %s\n", bench::Describe(run).c_str());
      break;
    }
    // The host line is gone, each reply line closed up, the copy line added.
    const long wrong = bench::FirstWrongLine(path, lines, SignedLine);
    if (wrong >= 0) {
      std::fprintf(stderr, "FAILED: the signed message differs at its line %ld\n", wrong);
      break;
    }
    std::printf("signed   in %.2f s, every line as signing must leave it\n", run.seconds);
    std::printf("peak RSS %ld KB (goal: far below the message's size, bounded by the 1 MiB "
                "kept in memory)\n", run.maxRssKb);
    status = run.maxRssKb < 16 * 1024 ? 0 : 1;
    if (status != 0) std::fprintf(stderr, "FAILED: the peak RSS grew with the message\n");
  } while (false);
  bench::RemoveTree(scratch);
  return status;
}
