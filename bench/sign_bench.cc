// Signs a station of 10,000 messages of about 2 KB in one run, in process
// through RunSigner with a plain console whose output is dropped, and
// measures beside it the bare file work on an identical station: each
// message read line by line, written to a temporary file, flushed to disk and
// renamed over the message, with the same code as the signing. Prints both
// times and their ratio.
//
//   build/sign_bench [message count] [directory to build the stations in]
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/options.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/replace.h"
#include "run/driver.h"
#include "run/record.h"
#include "run/run_state.h"
#include "sign/pipeline.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Write(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// A message of about 2 KB: the host's line, an empty line, text with a few
// quoted reply lines.
std::string Message(int n) {
  std::string m = "#QNT " + std::to_string(n) + " AB1CD\r\n\r\n";
  for (int k = 0; m.size() < 2000; ++k) {
    m += (k % 7 == 3 ? "> > " : "") + std::string("Line ") + std::to_string(k) +
         " of message " + std::to_string(n) + ": the quick brown fox jumps over the lazy dog.\r\n";
  }
  return m;
}

bool BuildStation(const std::string& root, int count) {
  std::filesystem::create_directories(root + "MAIL");
  std::string dms;
  for (int n = 1; n <= count; ++n) {
    DirectoryRecord r;
    r.msgType = 'B';
    r.status = 'N';
    r.number = n;
    SetField(r.fromCall, "AB1CD");
    SetField(r.toCall, "ALL");
    SetField(r.subject, "Benchmark message");
    SetField(r.bid, std::to_string(100000 + n) + "-AB1CD");
    unsigned char raw[kDirectoryRecordSize];
    EncodeDirectoryRecord(r, raw);
    dms.append(reinterpret_cast<const char*>(raw), sizeof raw);
    if (!Write(root + "MAIL/" + MessageFileName(n), Message(n))) return false;
  }
  return Write(root + "QUAYNET.DMS", dms) &&
         Write(root + "AB1CD.HDR", "From %M to %R, %D1 %T\r\nSubject: %S\r\n") &&
         Write(root + "AB1CD.SIG", "73 de %M (BID %#)\r\n%O\r\n") &&
         Write(root + "PENMARK.ORI", "A quote.\r\nAnother quote.\r\n");
}

void GetTime(void*, DosTime* t) { ReadDosClock(t); }
// The run's log and alerts are dropped, or shown on standard error when
// BENCH_SHOW is set.
void Drop(void*, std::string_view s) {
  if (getenv("BENCH_SHOW")) fwrite(s.data(), 1, s.size(), stderr);
}
uint32_t Random(void*, uint32_t seed, uint32_t n) { return SeededRandomBelow(seed, n); }

// The whole run, as the program does it.
bool Sign(const std::string& root, int count, double* seconds) {
  Platform platform;
  platform.getTime = GetTime;
  platform.writeOut = Drop;
  platform.writeErr = Drop;
  platform.randomBelow = Random;
  Console console;
  console.plain = true;
  console.platform = &platform;
  RunState run;
  run.platform = &platform;
  run.console = &console;
  run.argv0 = root + "penmark";
  if (chdir(root.c_str()) != 0) return false;
  const auto start = Clock::now();
  const int code = RunSigner(&run);
  *seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (code != 0 || run.signedCount != count) {
    fprintf(stderr, "signing run ended with %d after %d messages\n", code, run.signedCount);
    return false;
  }
  return true;
}

// Only the file work: read every line, write it to the temporary file,
// flush to disk, rename over the message, flush the directory.
bool BareFileWork(const std::string& root, int count, double* seconds) {
  const std::string mail = root + "MAIL/";
  const auto start = Clock::now();
  std::string line, err;
  for (int n = 1; n <= count; ++n) {
    std::string path;
    int error = 0;
    if (!ResolvePath(mail + MessageFileName(n), &path, &error)) return false;
    TextReader in;
    if (!OpenTextReader(path, &in, &err)) return false;
    FileReplace out;
    if (!BeginFileReplace(mail + kTemporaryName, path, &out, &err)) return false;
    while (!TextAtEnd(&in)) {
      ReadTextLine(&in, &line);
      WriteTextLine(&out.out, line);
    }
    CloseTextReader(&in);
    if (!FinishFileReplace(&out, &err) || !CommitFileReplace(&out, &err)) {
      fprintf(stderr, "message %d: %s\n", n, err.c_str());
      return false;
    }
  }
  *seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? atoi(argv[1]) : 10000;
  std::string base = argc > 2 ? argv[2] : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
  if (count < 1) return 2;
  std::string tmpl = base + "/penmark-sign-bench-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    perror("mkdtemp");
    return 1;
  }
  const std::string signing = tmpl + "/signing/", bare = tmpl + "/bare/";
  int status = 1;
  double signSeconds = 0, bareSeconds = 0;
  if (!BuildStation(signing, count) || !BuildStation(bare, count)) {
    fprintf(stderr, "cannot build the stations in %s\n", tmpl.c_str());
  } else if (BareFileWork(bare, count, &bareSeconds) && Sign(signing, count, &signSeconds)) {
    printf("messages:            %d of about 2 KB, in %s\n", count, tmpl.c_str());
    printf("bare file work:      %8.3f s  %8.1f us per message\n", bareSeconds,
           bareSeconds * 1e6 / count);
    printf("signing run:         %8.3f s  %8.1f us per message\n", signSeconds,
           signSeconds * 1e6 / count);
    printf("ratio signing/bare:  %8.2f\n", signSeconds / bareSeconds);
    status = 0;
  }
  if (chdir("/") != 0) perror("chdir");
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  return status;
}
