#include "temp_dir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// The tests make their files as a station's operator does: writable by
// their owner alone (a FORWARDCMD= is only run from such a PENMARK.CFG).
[[maybe_unused]] const mode_t kOperatorMask = umask(022);

// An empty TMPDIR counts as unset; "/var/tmp" gives "/var/tmp/".
std::string TempParent() {
  const char* base = getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/";
}

}  // namespace

TempDir::TempDir() : TempDir(TempParent()) {}

TempDir::TempDir(const std::string& parent) {
  std::string tmpl = parent + "penmark-test-XXXXXX";
  // mkdtemp replaces the X's in place, so tmpl holds the real name afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed in " + parent);
  path = tmpl + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  char buf[4096];
  // If getcwd fails, previous stays empty and the destructor does not change back.
  if (getcwd(buf, sizeof buf)) previous = buf;
  if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
}

ScopedChdir::~ScopedChdir() {
  if (!previous.empty() && chdir(previous.c_str()) != 0) perror("chdir back");
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Closed on exec: a program that another thread of the tests starts
  // meanwhile must not hold the file open for writing (to a run it would
  // look like a host at work in it).
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    at += static_cast<size_t>(n);
  }
  if (close(fd) != 0) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path, bool* exists) {
  std::ifstream f(path, std::ios::binary);
  if (exists) *exists = static_cast<bool>(f);
  // A file that cannot be opened and an empty one both give ""; only |exists| tells them apart.
  if (!f) return std::string();
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool FileThere(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink counts as there.
  return lstat(path.c_str(), &st) == 0;
}

void MakeDir(const std::string& path) { std::filesystem::create_directories(path); }

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // directory_iterator promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

void SetModifiedAgo(const std::string& path, int seconds) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const struct timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec - seconds, now.tv_nsec}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void HostWroteLongAgo(const std::string& dir) {
  for (const char* name : {"QUAYNET.DMS", "MAIL"})
    if (FileThere(dir + name)) SetModifiedAgo(dir + name, 60);
}
