// What the benchmark programs share: writing station files (QUAYNET.DMS
// records, message files, templates), running the built program and other
// programs on a station as separate processes (timed, with their peak RSS),
// and a few small helpers. Plain POSIX and the C++ standard library, and of
// the program only its record encoder (core/record.cc): the benchmarks see
// the program from outside, as the host's cron job does.
#ifndef PENMARK_BENCH_BENCH_STATION_H_
#define PENMARK_BENCH_BENCH_STATION_H_

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/record.h"

namespace bench {

// ---------------------------------------------------------------------------
// QUAYNET.DMS, written with the program's own encoder: core/record.h holds
// the layout of its 128-byte records.

// A bulletin (type 'B', status 'N') to ALL from |fromCall|.
inline DirectoryRecord NewRecord(int32_t number, const std::string& fromCall,
                                 const std::string& subject, const std::string& bid) {
  DirectoryRecord r;
  r.msgType = 'B';
  r.status = 'N';
  r.number = number;
  SetField(r.toCall, "ALL");
  SetField(r.fromCall, fromCall);
  SetField(r.subject, subject);
  SetField(r.bid, bid);
  return r;
}

inline void AppendRecord(const DirectoryRecord& r, std::string* dms) {
  unsigned char raw[kDirectoryRecordSize];
  EncodeDirectoryRecord(r, raw);
  dms->append(reinterpret_cast<const char*>(raw), sizeof raw);
}

// A record that the program passes by: the sender is not the BID's callsign.
inline DirectoryRecord PassedRecord(int32_t number) {
  return NewRecord(number, "XY9ZZ", "Not ours", "1-OTHER");
}

// The message file of |number|: MAIL/<8 digits>.MES (below zero, without the sign).
inline std::string MessageName(int32_t number) {
  char name[32];
  const auto bits = static_cast<unsigned>(number);
  std::snprintf(name, sizeof name, "%08u.MES", number < 0 ? 0u - bits : bits);
  return name;
}

inline constexpr const char* kSentences[] = {
    "The repeater on the hill was down for two days last week.",
    "Band conditions on 40 metres were good in the evenings.",
    "Please check the new frequency list before the next net.",
    "The club meeting moves to the second Tuesday of the month.",
    "I have a spare power supply if anyone needs one for the field day.",
    "Signal reports from the north were mostly five and seven.",
    "Thanks for the packet link test, it worked at 1200 baud.",
    "The antenna tuner needs a new capacitor, ordered it today.",
    "Will be portable from the coast during the holidays.",
    "The node list was updated, three new digipeaters came on line.",
    "Remember the contest log deadline at the end of the month.",
    "QSL cards went out by the bureau on Monday.",
};

// The text of message |n|, about 2 KB: every third one starts with the
// host's line and an empty line; a few dozen text lines, some of them quoted
// with "> " or "> > ".
inline std::string MessageText(long n) {
  constexpr size_t kSentenceCount = sizeof kSentences / sizeof kSentences[0];
  std::string m;
  if (n % 3 == 0) m += "#QNT " + std::to_string(n) + " AB1CD\r\n\r\n";
  uint32_t seed = static_cast<uint32_t>(n) * 2654435761u + 12345u;
  for (int line = 0; m.size() < 2000; ++line) {
    seed = seed * 1103515245u + 12345u;
    const char* sentence = kSentences[(seed >> 16) % kSentenceCount];
    if (line % 9 == 2 || line % 9 == 3) m += "> ";
    if (line % 9 == 3 && n % 2 == 0) m += "> ";
    m += sentence;
    m += "\r\n";
    if (line % 9 == 4) m += "\r\n";
  }
  m += "73\r\n";
  return m;
}

// The line that a signed message ends with.
constexpr const char* kCopyLine = "* PENMARK v 2.5";

// ---------------------------------------------------------------------------
// Files.

// Writes all |size| bytes at |data| to |fd|.
inline bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

inline bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes.data(), bytes.size());
  return close(fd) == 0 && written;
}

// QUAYNET.DMS of |count| records, none of which the program signs, written
// a chunk at a time.
inline bool WritePassedDirectory(const std::string& path, long count) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::string chunk;
  bool ok = true;
  for (long done = 0; ok && done < count;) {
    chunk.clear();
    for (long k = 0; k < 8192 && done < count; ++k, ++done)
      AppendRecord(PassedRecord(static_cast<int32_t>(done + 1)), &chunk);
    ok = WriteAll(fd, chunk.data(), chunk.size());
  }
  return close(fd) == 0 && ok;
}

inline bool ReadWholeFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    bytes->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// True when the message file at |path| ends with the copy line of a signed
// message (and its CR LF).
inline bool EndsSigned(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return false;
  const std::string tail = std::string(kCopyLine) + "\r\n";
  return bytes.size() >= tail.size() &&
         bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0;
}

// Reads the large signed message at |path| one CR LF line at a time: line k
// must be |expected(k)| for k below |lines|, then comes the copy line and
// nothing after it. -1 when it is so, else the number of the line where it
// is not (0 when the file cannot be read).
template <typename Expected>
long FirstWrongLine(const std::string& path, long lines, const Expected& expected) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return 0;
  std::string line;
  long k = 0;
  bool right = true;
  for (int c; right && (c = std::fgetc(in)) != EOF;) {
    if (c != '\r') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    if (std::fgetc(in) != '\n') right = false;
    right = right && (k < lines ? line == expected(k) : line == kCopyLine);
    ++k;
    line.clear();
  }
  std::fclose(in);
  return right && k == lines + 1 ? -1 : k;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A new empty directory <base>/<prefix>XXXXXX; empty on failure, which is
// said on standard error.
inline std::string MakeScratchDir(const std::string& base, const std::string& prefix) {
  std::string tmpl = base + "/" + prefix + "XXXXXX";
  if (mkdtemp(tmpl.data())) return tmpl;
  std::fprintf(stderr, "cannot make a directory in %s: %s\n", base.c_str(), strerror(errno));
  return "";
}

inline void RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec)
    std::fprintf(stderr, "warning: cannot remove %s: %s\n", path.c_str(), ec.message().c_str());
}

// Copies the directory |from| to |to| (which must not exist yet) with all
// it holds; symbolic links are copied as links.
inline bool CopyTree(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy(from, to,
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::copy_symlinks,
                        ec);
  if (ec)
    std::fprintf(stderr, "cannot copy %s to %s: %s\n", from.c_str(), to.c_str(),
                 ec.message().c_str());
  return !ec;
}

// Flushes the whole file system that holds |path|, so that a run starts with
// no dirty pages left over from building its station.
inline void SyncFileSystemOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  syncfs(fd);
  close(fd);
}

// The name of the file system holding |path|, from statfs's f_type.
inline std::string FileSystemName(const std::string& path) {
  struct statfs s;
  if (statfs(path.c_str(), &s) != 0) return "unknown";
  const unsigned long type = static_cast<unsigned long>(s.f_type);
  static const struct {
    unsigned long magic;
    const char* name;
  } kKnown[] = {
      {0xEF53, "ext2/3/4"},   {0x58465342, "xfs"},  {0x9123683E, "btrfs"},
      {0x01021994, "tmpfs"},  {0x858458F6, "ramfs"}, {0x794C7630, "overlayfs"},
      {0x2FC12FC1, "zfs"},    {0xF2F52010, "f2fs"},  {0x6969, "nfs"},
      {0x65735546, "fuse"},   {0x4D44, "vfat"},      {0x5346544E, "ntfs"},
  };
  for (const auto& k : kKnown)
    if (k.magic == type) return k.name;
  char name[32];
  std::snprintf(name, sizeof name, "0x%lx", type);
  return name;
}

// ---------------------------------------------------------------------------
// The program.

// The program next to this benchmark (the directory of argument 0), made
// absolute; the symbolic links in the stations point to it.
inline std::string ProgramBeside(const char* argv0) {
  std::string self = argv0;
  const size_t slash = self.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
  return dir + "/penmark";
}

inline std::string Absolute(const std::string& path) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return "";
  return resolved;
}

// The program to run, as an absolute path; empty (after saying why) when
// there is none at |given|.
inline std::string FoundProgram(const std::string& given) {
  const std::string program = Absolute(given);
  if (program.empty() || access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "no program to run at %s (build it, or give --program PATH)\n",
                 given.c_str());
    return "";
  }
  return program;
}

// Installs the program in |station| as a symbolic link named "penmark".
inline bool LinkProgram(const std::string& station, const std::string& program) {
  return symlink(program.c_str(), (station + "/penmark").c_str()) == 0;
}

struct ChildRun {
  bool started = false;
  bool timedOut = false;
  int status = 0;
  double seconds = 0;
  long maxRssKb = 0;
};

inline bool ExitedWith(const ChildRun& run, int code) {
  return run.started && WIFEXITED(run.status) && WEXITSTATUS(run.status) == code;
}

inline std::string Describe(const ChildRun& run) {
  if (run.timedOut) return "was killed after running too long";
  if (!run.started) return "could not be started";
  if (WIFEXITED(run.status)) return "exited with code " + std::to_string(WEXITSTATUS(run.status));
  if (WIFSIGNALED(run.status))
    return "was killed by signal " + std::to_string(WTERMSIG(run.status));
  return "ended oddly";
}

// The child that RunChild waits for, killed by the alarm when it runs too
// long.
inline volatile pid_t g_runningChild = 0;
inline volatile sig_atomic_t g_childTimedOut = 0;

inline void KillRunningChild(int) {
  if (g_runningChild > 0) {
    kill(g_runningChild, SIGKILL);
    g_childTimedOut = 1;
  }
}

// Runs |args| (args[0] is looked up in PATH when it has no '/') with |cwd| as
// the current directory, standard input from /dev/null and standard output
// and error to the files |outPath| and |errPath| ("" for /dev/null), without a
// controlling terminal, as under cron. The time is the wall time from fork to
// the end of the child; the peak RSS is the child's, from wait4. A child that
// runs longer than |timeoutSeconds| is killed.
inline ChildRun RunChild(const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& outPath, const std::string& errPath,
                         unsigned timeoutSeconds = 600) {
  ChildRun result;
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = outPath.empty() ? "/dev/null" : outPath;
  const std::string err = errPath.empty() ? "/dev/null" : errPath;

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0) _exit(125);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    setsid();
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  g_runningChild = pid;
  g_childTimedOut = 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = KillRunningChild;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  alarm(timeoutSeconds);
  int status = 0;
  struct rusage usage;
  std::memset(&usage, 0, sizeof usage);
  pid_t waited;
  do {
    waited = wait4(pid, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  alarm(0);
  g_runningChild = 0;
  result.timedOut = g_childTimedOut != 0;
  if (waited != pid) return result;
  result.started = !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
  result.status = status;
  result.maxRssKb = usage.ru_maxrss;
  return result;
}

// Runs the program installed in |station| as <station>/penmark, from the
// station as the current directory.
inline ChildRun RunProgram(const std::string& station, const std::string& outPath,
                           const std::string& errPath) {
  return RunChild({station + "/penmark"}, station, outPath, errPath);
}

// Prints the first lines of a file to standard error (the program's output
// after a failed run).
inline void ShowFile(const char* what, const std::string& path) {
  std::string bytes;
  if (path.empty() || !ReadWholeFile(path, &bytes) || bytes.empty()) return;
  if (bytes.size() > 2000) bytes = bytes.substr(0, 2000) + "\n[...]\n";
  std::fprintf(stderr, "--- %s (%s):\n%s\n---\n", what, path.c_str(), bytes.c_str());
}

// True when |run| of the program ended with exit code 0; otherwise says how
// it ended, on |what|, and shows its output.
inline bool CheckExit(const ChildRun& run, const std::string& what, const std::string& out,
                      const std::string& err) {
  if (ExitedWith(run, 0)) return true;
  std::fprintf(stderr, "FAILED: the program %s on %s\n", Describe(run).c_str(), what.c_str());
  ShowFile("standard output", out);
  ShowFile("standard error", err);
  return false;
}

// Makes the last of the |count| records of the station's QUAYNET.DMS a hit
// (of AB1CD, with its templates), runs the program once and checks that it
// signed that record's message, which shows that it read the directory to
// its end; then takes the station back to having no hit.
inline bool LastRecordSigned(const std::string& station, long count, const std::string& out,
                             const std::string& err) {
  const DirectoryRecord r =
      NewRecord(static_cast<int32_t>(count), "AB1CD", "The last record", "10000-AB1CD");
  unsigned char raw[kDirectoryRecordSize];
  EncodeDirectoryRecord(r, raw);
  const std::string dms = station + "/QUAYNET.DMS";
  const std::string message = station + "/MAIL/" + MessageName(r.number);
  const int fd = open(dms.c_str(), O_WRONLY | O_CLOEXEC);
  const bool written =
      fd >= 0 && pwrite(fd, raw, sizeof raw, static_cast<off_t>((count - 1) * sizeof raw)) ==
                     static_cast<ssize_t>(sizeof raw);
  if (fd >= 0) close(fd);
  if (!written || !WriteWholeFile(message, "The last message of the directory.\r\n73\r\n") ||
      !WriteWholeFile(station + "/AB1CD.HDR", "Written by %M on %D1 at %T\r\n") ||
      !WriteWholeFile(station + "/AB1CD.SIG", "73 de %M\r\n")) {
    std::fprintf(stderr, "cannot prepare the last-record check in %s\n", station.c_str());
    return false;
  }
  const ChildRun run = RunProgram(station, out, err);
  if (!CheckExit(run, "the last-record check of " + std::to_string(count) + " records", out, err))
    return false;
  if (!EndsSigned(message)) {
    std::fprintf(stderr,
                 "FAILED: the program left the message of the last record (%s) unsigned: it did "
                 "not read QUAYNET.DMS of %ld records to its end\n",
                 message.c_str(), count);
    ShowFile("standard output", out);
    ShowFile("standard error", err);
    return false;
  }
  unlink(message.c_str());
  unlink((station + "/PENMARK.BID").c_str());
  unlink((station + "/AB1CD.HDR").c_str());
  unlink((station + "/AB1CD.SIG").c_str());
  return true;
}

// ---------------------------------------------------------------------------
// Small things.

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg
// gives them ("?" where it cannot be read): the benchmarks run beside
// whatever else the machine does.
inline std::string LoadAverages() {
  std::string text;
  double one = 0, five = 0, fifteen = 0;
  if (!ReadWholeFile("/proc/loadavg", &text) ||
      std::sscanf(text.c_str(), "%lf %lf %lf", &one, &five, &fifteen) != 3)
    return "?";
  char shown[64];
  std::snprintf(shown, sizeof shown, "%.2f %.2f %.2f", one, five, fifteen);
  return shown;
}

// A whole number from an option's value; false when it is not one or lies
// outside [low, high].
inline bool ParseCount(const char* text, long low, long high, long* value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

}  // namespace bench

#endif  // PENMARK_BENCH_BENCH_STATION_H_
