/*
 * Builds station directories on disk and runs the program on them as a child process, returning
 * its exit code or signal and its output. A test fills the records, has WriteDirectory encode
 * them, adds files with Put and PutMessage, and then calls RunPenmark. Records added after
 * WriteDirectory do not reach the disk until it is called again. The state between runs is in the
 * files, so a second run on the same station sees what the first one left.
 */
#include "station.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "sign/mail_files.h"

DirectoryRecord MakeRecord(int32_t number, const std::string& fromCall, const std::string& bid,
                           char status, const std::string& toCall, const std::string& atBbs,
                           const std::string& subject, uint8_t flags, char msgType) {
  DirectoryRecord r;
  r.msgType = msgType;
  r.status = status;
  r.number = number;
  SetField(r.fromCall, fromCall);
  SetField(r.toCall, toCall);
  SetField(r.atBbs, atBbs);
  SetField(r.subject, subject);
  SetField(r.bid, bid);
  r.flags = flags;
  return r;
}

// Names are joined straight to dir.path throughout, so it has to end in a slash. MAIL is made here
// because PutMessage may come before WriteDirectory.
Station::Station() { MakeDir(dir.path + "MAIL"); }

Station::Station(const std::string& parent) : dir(parent) { MakeDir(dir.path + "MAIL"); }

void Station::WriteDirectory() const {
  std::string bytes;
  for (const DirectoryRecord& r : records) {
    unsigned char raw[kDirectoryRecordSize];
    EncodeDirectoryRecord(r, raw);
    // The records lie back to back in the order of the vector, with nothing between them. The
    // explicit length keeps zero bytes, at which a plain C string would end.
    bytes.append(reinterpret_cast<const char*>(raw), sizeof raw);
  }
  WriteFile(dir.path + "QUAYNET.DMS", bytes);
  HostWroteLongAgo(dir.path);
}

void Station::Put(const std::string& name, const std::string& bytes) const {
  WriteFile(dir.path + name, bytes);
}

std::string Station::Get(const std::string& name, bool* exists) const {
  return ReadFile(dir.path + name, exists);
}

void Station::PutMessage(int32_t number, const std::string& bytes) const {
  WriteFile(mailDir() + MessageFileName(number), bytes);
  HostWroteLongAgo(dir.path);
}

std::string Station::GetMessage(int32_t number, bool* exists) const {
  return ReadFile(mailDir() + MessageFileName(number), exists);
}

// The names are matched in any position but with their case as written. PENMARK.LCK holds none of
// the three patterns, so the lock file that a run leaves does not count.
bool NoTemporaryFiles(const Station& s) {
  for (const std::string& dir : {s.root(), s.mailDir()})
    for (const std::string& name : Entries(dir))
      if (name.find("$$$") != std::string::npos || name.find("BI$") != std::string::npos ||
          name.find(".JNL") != std::string::npos)
        return false;
  return true;
}

// The path must end in a slash, since entries are joined to it directly. Take a listing only while
// no run is busy there: an entry that vanishes between the walk and lstat throws.
std::map<std::string, std::string> Listing(const std::string& dir) {
  std::map<std::string, std::string> listing;
  std::vector<std::string> paths = {""};
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    paths.push_back(std::filesystem::relative(e.path(), dir).string());
  for (const std::string& rel : paths) {
    const std::string path = dir + rel;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
    // The inode tells a file replaced by one with equal bytes, and a directory's modification time
    // changes when a name in it is added or removed. lstat describes a link itself, not its
    // target.
    std::string what = "mode " + std::to_string(st.st_mode) + " inode " + std::to_string(st.st_ino) +
                       " mtime " + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) what += " bytes " + ReadFile(path);
    if (S_ISLNK(st.st_mode)) what += " link " + std::filesystem::read_symlink(path).string();
    listing[rel] = what;
  }
  return listing;
}

// {"a", ""} gives "a\r\n\r\n": an empty string stands for a blank line, while an empty list gives
// no bytes at all.
std::string DosLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// The first readable path wins. Callers must test for the empty result and skip, as there is no
// clock to preload then.
std::string FakeTimeLibrary() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/faketime/libfaketime.so.1",
                           "/usr/local/lib/faketime/libfaketime.so.1"})
    if (access(path, R_OK) == 0) return path;
  return "";
}

RunOptions WithArgs(std::vector<std::string> args) {
  RunOptions o;
  o.args = std::move(args);
  return o;
}

void InstallProgram(const Station& station) {
  // Installed as a station does it: a symbolic link beside the host's files.
  std::string link = station.root() + "penmark";
  // RunPenmark comes here before every run, so a link that is already there is fine. Keeping it
  // also keeps its inode and time, which Listing compares.
  if (symlink(PENMARK_BINARY, link.c_str()) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot link the program into the station");
}

ProgramResult RunPenmark(const Station& station, const RunOptions& options) {
  // The output is caught outside the station, so it never shows up in a listing of it.
  TempDir capture;
  std::string outPath = capture.path + "out", errPath = capture.path + "err";
  std::string cwd = options.cwd.empty() ? station.root() : options.cwd;
  InstallProgram(station);
  std::string link = station.root() + "penmark";
  std::string argv0 = options.argv0.empty() ? link : options.argv0;
  // With the wrapper {"setpriv", "--reuid=1"} the child gets setpriv, --reuid=1, argument 0 and
  // then the arguments. The wrapper starts the program by argument 0, which must then be a real
  // path, and options.program has no effect.
  std::vector<std::string> args = options.wrapper;
  args.push_back(argv0);
  for (const std::string& a : options.args) args.push_back(a);
  // Without a wrapper, argument 0 may be any text (a name found through PATH).
  const std::string program = options.program.empty() ? PENMARK_BINARY : options.program;
  std::string file = options.wrapper.empty() ? program : options.wrapper[0];

  // Everything the child needs is made before the fork: the tests fork
  // from several threads at once, and a child of a threaded process may
  // only make system calls until it execs.
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not grow or change from here on.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // An inherited entry gives way to an extra one of the same name. With both present, a lookup
    // could find the inherited value first.
    bool replaced = false;
    for (const std::string& extra : options.env)
      if (extra.substr(0, extra.find('=')) == name) replaced = true;
    if (!replaced) environment.push_back(entry);
  }
  for (const std::string& extra : options.env) environment.push_back(extra);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* outFile = options.stdoutPath.empty() ? outPath.c_str() : options.stdoutPath.c_str();
  const int outFlags = options.stdoutPath.empty() ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY;

  int closedPipe[2] = {-1, -1};
  if (options.stdoutClosedPipe) {
    // The reading end is closed before the fork, so the program's first write already finds no
    // reader. O_CLOEXEC keeps the pipe from leaking into programs started by other threads; the
    // copy that dup2 makes on descriptor 1 stays open.
    if (pipe2(closedPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    close(closedPipe[0]);
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = options.stdoutClosedPipe ? closedPipe[1] : open(outFile, outFlags, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setsid();  // no controlling terminal, as under cron
    if (chdir(cwd.c_str()) != 0) _exit(126);
    // A name without a slash, such as "setpriv", is looked up along PATH. A test sees 127 when
    // this fails and 126 when the working directory cannot be entered. _exit leaves the buffers
    // and exit handlers copied from the parent alone.
    execvpe(file.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (closedPipe[1] >= 0) close(closedPipe[1]);
  int status = 0;
  // A run never takes long: a program that hangs is killed and fails the test.
  for (int waited = 0;; waited += 10) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    // Counted in sleeps of 10 ms, so 120000 is about two minutes. The second waitpid blocks until
    // the killed child is reaped, and the result then has signal 9 and exit code -1.
    if (waited > 120000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(10000);
  }
  ProgramResult result;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}
