// Temporary directories and small file helpers for tests.
#ifndef PENMARK_TESTS_TEMP_DIR_H_
#define PENMARK_TESTS_TEMP_DIR_H_

#include <string>
#include <vector>

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes.
struct TempDir {
  std::string path;  // ends in "/"
  TempDir();
  // A fresh directory inside |parent| (which ends in "/").
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// Makes |dir| the current directory until the object goes.
struct ScopedChdir {
  std::string previous;
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
};

void WriteFile(const std::string& path, const std::string& bytes);
// The file's bytes; |exists| (when given) tells whether it could be read.
std::string ReadFile(const std::string& path, bool* exists = nullptr);
bool FileThere(const std::string& path);
void MakeDir(const std::string& path);
// Gives |path| a modification time |seconds| in the past.
void SetModifiedAgo(const std::string& path, int seconds);
// The host wrote the station in |dir| (its QUAYNET.DMS and MAIL/) long
// enough ago that a run waits for none of its files.
void HostWroteLongAgo(const std::string& dir);
// The names of the entries of |dir|, sorted.
std::vector<std::string> Entries(const std::string& dir);

#endif  // PENMARK_TESTS_TEMP_DIR_H_
