// Scans message directories of growing size in which no record is a hit and
// prints, for each, the time the program took and its peak memory. A flat
// memory column shows that QUAYNET.DMS is streamed, not held.
//
//   build/dms_scan_bench [path/to/penmark] [largest record count]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "run/record.h"

namespace {

bool WriteDirectory(const std::string& path, long count) {
  DirectoryRecord r;
  r.msgType = 'B';
  r.status = 'N';
  SetField(r.fromCall, "NOONE");
  SetField(r.toCall, "ALL");
  SetField(r.bid, "1-OTHER");  // the sender is not the BID's callsign: no hit
  std::vector<unsigned char> chunk;
  const long perChunk = 8192;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  for (long done = 0; done < count;) {
    long n = std::min(perChunk, count - done);
    chunk.resize(static_cast<size_t>(n) * kDirectoryRecordSize);
    for (long i = 0; i < n; ++i) {
      r.number = static_cast<int32_t>(done + i + 1);
      EncodeDirectoryRecord(r, chunk.data() + i * kDirectoryRecordSize);
    }
    if (fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
      fclose(f);
      return false;
    }
    done += n;
  }
  return fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = argv[0];
  std::string program = argc > 1 ? argv[1] : self.substr(0, self.rfind('/') + 1) + "penmark";
  long largest = argc > 2 ? atol(argv[2]) : 1000000;
  char tmpl[] = "/tmp/penmark-scan-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = std::string(tmpl) + "/";
  std::filesystem::create_directory(dir + "MAIL");
  std::filesystem::create_symlink(std::filesystem::absolute(program), dir + "penmark");

  std::printf("%12s %12s %14s %14s\n", "records", "DMS bytes", "seconds", "peak RSS (KB)");
  for (long count = 1000; count <= largest; count *= 10) {
    if (!WriteDirectory(dir + "QUAYNET.DMS", count)) return 1;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      std::string argv0 = dir + "penmark";
      execl(argv0.c_str(), argv0.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "the run on %ld records failed\n", count);
      return 1;
    }
    std::printf("%12ld %12ld %14.3f %14ld\n", count, count * 128, seconds, usage.ru_maxrss);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
