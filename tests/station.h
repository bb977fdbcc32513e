// Station directories for whole-program tests: QUAYNET.DMS, MAIL/ with its
// message files, PENMARK.CFG and template files in a temporary directory;
// and a way to run the built program on one.
#ifndef PENMARK_TESTS_STATION_H_
#define PENMARK_TESTS_STATION_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/record.h"
#include "temp_dir.h"

// A directory record with the usual fields; the rest are 0.
DirectoryRecord MakeRecord(int32_t number, const std::string& fromCall, const std::string& bid,
                           char status = 'N', const std::string& toCall = "ALL",
                           const std::string& atBbs = "", const std::string& subject = "Test",
                           uint8_t flags = 0, char msgType = 'B');

struct Station {
  TempDir dir;
  std::vector<DirectoryRecord> records;

  const std::string& root() const { return dir.path; }
  std::string mailDir() const { return dir.path + "MAIL/"; }
  Station();
  // A station inside |parent| (a mount point of a test, say).
  explicit Station(const std::string& parent);
  // Writes QUAYNET.DMS from |records|. It and the message files below are
  // written as the host wrote them long ago (HostWroteLongAgo): a run
  // waits for none of its files.
  void WriteDirectory() const;
  // A file beside the program (PENMARK.CFG, templates, PENMARK.BID, ...).
  void Put(const std::string& name, const std::string& bytes) const;
  std::string Get(const std::string& name, bool* exists = nullptr) const;
  // A message file MAIL/<8 digits>.MES.
  void PutMessage(int32_t number, const std::string& bytes) const;
  std::string GetMessage(int32_t number, bool* exists = nullptr) const;
};

// True when neither the station's directory nor MAIL/ holds a temporary
// file of a rewrite (a name with "$$$" or "BI$") or a journal of marks
// (".JNL"), which a run that ends removes.
bool NoTemporaryFiles(const Station& s);

// Every entry under |dir| (its path below |dir|, "" for |dir| itself) with
// what a run could change of it: its kind, permission bits, inode and
// modification time, and a file's bytes or a link's target. Two listings
// are equal when nothing was created, replaced, removed or written.
std::map<std::string, std::string> Listing(const std::string& dir);

// Message lines joined with CR LF, each line ended.
std::string DosLines(const std::vector<std::string>& lines);

struct ProgramResult {
  int exitCode = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::vector<std::string> args;
  std::string cwd;                   // default: the station's directory
  std::vector<std::string> env;      // extra NAME=VALUE entries
  std::string argv0;                 // default: <station>/penmark, a link to the program
  std::string program;               // the file run; default: the built program
  std::vector<std::string> wrapper;  // a command to run the program under (strace, setpriv, ...)
  // When set, the program's standard output instead of a file (/dev/full,
  // or a pipe whose reader has gone); the result's |out| is then empty.
  std::string stdoutPath;
  bool stdoutClosedPipe = false;
};

RunOptions WithArgs(std::vector<std::string> args);

// libfaketime, for a clock of the tests' choosing; empty when missing.
std::string FakeTimeLibrary();

// Puts the program's link <station>/penmark in place, as RunPenmark does
// before each run (a listing taken before the first run then has it too).
void InstallProgram(const Station& station);

// Runs the built program on |station| with standard output and error caught
// in files (so it runs in plain mode) and standard input from /dev/null.
ProgramResult RunPenmark(const Station& station, const RunOptions& options = RunOptions());

#endif  // PENMARK_TESTS_STATION_H_
