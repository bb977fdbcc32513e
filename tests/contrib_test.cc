// The files of contrib/ that a station copies into its system: the cron
// line under a name that Debian's cron reads, and the systemd units, checked
// with systemd-analyze where it runs (the hardened service below an
// exposure of 3.0). The service's system call filter lets through every
// call that the shipped program, and the forward command it starts, makes
// in each way a run can go.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sign/mail_files.h"
#include "station.h"
#include "temp_dir.h"

namespace {

const std::string kContrib = PENMARK_SOURCE_DIR "/contrib/";

// The output of |command| (its standard output and error) and its exit status.
std::string Output(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  std::array<char, 4096> buf;
  for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  *status = pclose(p);
  return out;
}

bool Works(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool SystemdAnalyzeRuns() { return Works("systemd-analyze --version"); }

// The units in a directory of their own, the program in ExecStart= one that
// exists (the built one), and the man pages of Documentation= findable.
struct Units {
  TempDir dir;
  std::string manPath;
  Units() {
    std::string service = ReadFile(kContrib + "penmark.service");
    const std::string from = "ExecStart=/usr/bin/penmark ";
    const size_t at = service.find(from);
    if (at != std::string::npos) service.replace(at, from.size(), "ExecStart=" PENMARK_BINARY " ");
    WriteFile(dir.path + "penmark.service", service);
    WriteFile(dir.path + "penmark.timer", ReadFile(kContrib + "penmark.timer"));
    WriteFile(dir.path + "penmark.path", ReadFile(kContrib + "penmark.path"));
    manPath = dir.path + "man/";
    MakeDir(manPath);
    MakeDir(manPath + "man1");
    MakeDir(manPath + "man5");
    WriteFile(manPath + "man1/penmark.1", ReadFile(PENMARK_SOURCE_DIR "/man/penmark.1"));
    WriteFile(manPath + "man5/penmark.cfg.5", ReadFile(PENMARK_SOURCE_DIR "/man/penmark.cfg.5"));
  }
};

TEST(Contrib, TheCronFileHasANameThatCronReads) {
  // Debian's cron passes over the files of /etc/cron.d whose names hold a dot.
  bool exists = false;
  const std::string cron = ReadFile(kContrib + "penmark", &exists);
  ASSERT_TRUE(exists);
  EXPECT_FALSE(FileThere(kContrib + "penmark.cron"));
  // One job: five time fields, the user, the program with the station and --quiet.
  std::string job;
  for (size_t at = 0; at < cron.size();) {
    const size_t end = cron.find('\n', at);
    const std::string line = cron.substr(at, end - at);
    if (!line.empty() && line[0] != '#') job += line + "\n";
    at = end == std::string::npos ? cron.size() : end + 1;
  }
  EXPECT_EQ(job, "*/10 * * * * bbs /usr/bin/penmark --station /var/bbs --quiet\n");
}

TEST(Contrib, TheServiceIsHardenedAndTheUnitsVerify) {
  const std::string service = ReadFile(kContrib + "penmark.service");
  for (const char* line :
       {"User=bbs\n", "ExecStart=/usr/bin/penmark --station /var/bbs --quiet\n", "NoNewPrivileges=yes\n",
        "ProtectSystem=strict\n", "ReadWritePaths=/var/bbs\n", "ProtectHome=yes\n", "PrivateTmp=yes\n",
        "PrivateDevices=yes\n", "PrivateNetwork=yes\n", "RestrictAddressFamilies=AF_UNIX\n",
        "SystemCallFilter=@system-service\n", "CapabilityBoundingSet=\n", "UMask=0007\n"})
    EXPECT_NE(service.find(std::string("\n") + line), std::string::npos) << line;
  // No start limit that a busy host could reach through the path unit.
  EXPECT_NE(service.find("\nStartLimitIntervalSec=0\n"), std::string::npos);
  EXPECT_LT(service.find("\nStartLimitIntervalSec=0\n"), service.find("\n[Service]\n"));
  const std::string path = ReadFile(kContrib + "penmark.path");
  for (const char* line : {"PathModified=/var/bbs/QUAYNET.DMS\n", "PathModified=/var/bbs/MAIL\n",
                           "Unit=penmark.service\n", "TriggerLimitIntervalSec=0\n"})
    EXPECT_NE(path.find(std::string("\n") + line), std::string::npos) << line;

  if (!SystemdAnalyzeRuns()) GTEST_SKIP() << "systemd-analyze is not installed or cannot run here";
  Units u;
  int status = 0;
  std::string out = Output("MANPATH=" + u.manPath + " systemd-analyze verify " + u.dir.path +
                            "penmark.service " + u.dir.path + "penmark.timer " + u.dir.path +
                            "penmark.path",
                        &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "");
  out = Output("systemd-analyze security --offline=true --no-pager " + u.dir.path + "penmark.service",
            &status);
  if (status != 0) GTEST_SKIP() << "systemd-analyze security --offline=true cannot run here: " << out;
  const std::string overall = "Overall exposure level for penmark.service: ";
  const size_t at = out.find(overall);
  ASSERT_NE(at, std::string::npos) << out;
  const double level = std::strtod(out.c_str() + at + overall.size(), nullptr);
  EXPECT_LT(level, 3.0) << out.substr(at);
}

// The service's system call filter.

// The sets of system calls that systemd knows, as `systemd-analyze
// syscall-filter` lists them: a set's name ("@basic-io") at the start of a
// line, its members (calls and nested sets) indented below it, "#" before a
// comment, a blank line after the set.
using SyscallSets = std::map<std::string, std::vector<std::string>>;

SyscallSets ParseSyscallSets(const std::string& listing) {
  SyscallSets sets;
  std::string current;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find_first_not_of(" \t\r");
    if (at == 0 && line[0] == '@') {
      current = line.substr(0, line.find_first_of(" \t\r"));
      sets[current];
    } else if (at == 0 || at == std::string::npos) {
      current.clear();  // a blank line, or a comment that belongs to no set
    } else if (!current.empty() && line[at] != '#') {
      sets[current].push_back(line.substr(at, line.find_first_of(" \t\r", at) - at));
    }
  }
  return sets;
}

// What a unit's SystemCallFilter= lines allow.
struct SyscallFilter {
  bool any = false;        // a filter is set at all
  bool allowList = false;  // only the listed calls are allowed; else all but them
  std::set<std::string> listed;
};

// Puts |word| into |listed| (|add|) or takes it out: a call, or a set with
// everything it holds, nested sets too. False when the set is unknown here.
bool ApplyFilterWord(const SyscallSets& sets, const std::string& word, bool add, int depth,
                     std::set<std::string>* listed, std::string* error) {
  if (word.empty() || word[0] != '@') {
    if (add)
      listed->insert(word);
    else
      listed->erase(word);
    return true;
  }
  const auto set = sets.find(word);
  if (set == sets.end() || depth > 16) {
    *error = "systemd-analyze syscall-filter does not know the set " + word;
    return false;
  }
  for (const std::string& member : set->second)
    if (!ApplyFilterWord(sets, member, add, depth + 1, listed, error)) return false;
  return true;
}

std::string Trimmed(const std::string& text) {
  const size_t from = text.find_first_not_of(" \t\r\n");
  if (from == std::string::npos) return "";
  return text.substr(from, text.find_last_not_of(" \t\r\n") - from + 1);
}

// The SystemCallFilter= lines of |unit|'s [Service] section, in order, as
// systemd applies them: the first assignment decides the kind, an
// allow-list (which starts from @default, as systemd's does) or, after "~",
// a deny-list; each word of a later line adds to that list when the line is
// of the same kind and takes from it when it is of the other; an empty
// assignment starts again. ":errno" after a word changes only the answer a
// refused call gets.
bool ParseSyscallFilter(const std::string& unit, const SyscallSets& sets, SyscallFilter* filter,
                        std::string* error) {
  *filter = SyscallFilter();
  std::string section;
  std::istringstream in(unit);
  for (std::string line; std::getline(in, line);) {
    line = Trimmed(line);
    if (!line.empty() && line[0] == '[') section = line;
    const size_t equals = line.find('=');
    if (section != "[Service]" || equals == std::string::npos ||
        Trimmed(line.substr(0, equals)) != "SystemCallFilter")
      continue;
    std::string value = Trimmed(line.substr(equals + 1));
    if (value.empty()) {
      *filter = SyscallFilter();
      continue;
    }
    const bool invert = value[0] == '~';
    if (invert) value.erase(0, 1);
    if (!filter->any) {
      filter->any = true;
      filter->allowList = !invert;
      if (filter->allowList && !ApplyFilterWord(sets, "@default", true, 0, &filter->listed, error))
        return false;
    }
    std::istringstream words(value);
    for (std::string word; words >> word;)
      if (!ApplyFilterWord(sets, word.substr(0, word.find(':')), invert != filter->allowList, 0,
                           &filter->listed, error))
        return false;
  }
  return true;
}

bool FilterAllows(const SyscallFilter& filter, const std::string& call) {
  return !filter.any || (filter.listed.count(call) > 0) == filter.allowList;
}

// The calls of a traced run and how often each was made, from strace -c's
// summary: the rows between its two rules, the count fourth and the call
// last.
std::map<std::string, long> SummaryCalls(const std::string& summary) {
  std::map<std::string, long> calls;
  int rules = 0;
  std::istringstream in(summary);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 6, "------") == 0) {
      ++rules;
      continue;
    }
    std::istringstream row(line);
    std::vector<std::string> cells;
    for (std::string cell; row >> cell;) cells.push_back(cell);
    if (rules == 1 && cells.size() >= 5) calls[cells.back()] += std::atol(cells[3].c_str());
  }
  return calls;
}

// The filter of contrib/penmark.service and the shipped program, or why
// they cannot be had here (empty when they can).
std::string LoadServiceFilter(SyscallFilter* filter, std::string* program) {
  const char* shipped = std::getenv("PENMARK_SHIPPED");
  if (!shipped || !*shipped)
    return "PENMARK_SHIPPED is not set: it names the packaged program, a release build without "
           "sanitizers, whose calls are the ones the service sees (scripts/package.sh sets it)";
  *program = shipped;
  if (access(shipped, X_OK) != 0) return "PENMARK_SHIPPED=" + *program + " is no program";
  if (getuid() != 0) return "needs root: a run started as root works as the station's owner";
  if (!Works("strace -f -qq -c -o /dev/null true")) return "strace is not installed or cannot trace here";
  if (!Works("setfacl --version")) return "setfacl is not installed";
  int status = 0;
  const std::string listing = Output("systemd-analyze syscall-filter --no-pager", &status);
  if (status != 0) return "systemd-analyze syscall-filter cannot run here: " + listing;
  std::string error;
  if (!ParseSyscallFilter(ReadFile(kContrib + "penmark.service"), ParseSyscallSets(listing), filter,
                          &error))
    return "contrib/penmark.service: " + error;
  return "";
}

// A run as the service starts it: its ExecStart= with the shipped program in
// place of /usr/bin/penmark and the station's directory in place of
// /var/bbs, then |extra|.
RunOptions AsTheServiceRunsIt(const std::string& program, const Station& s,
                              const std::vector<std::string>& extra) {
  RunOptions o;
  const std::string service = ReadFile(kContrib + "penmark.service");
  const std::string key = "\nExecStart=";
  const size_t at = service.find(key);
  std::istringstream words(at == std::string::npos
                               ? ""
                               : service.substr(at + key.size(),
                                                service.find('\n', at + 1) - at - key.size()));
  std::string root = s.root();
  root.pop_back();
  std::string word;
  words >> word;  // the program
  o.argv0 = program;
  while (words >> word) o.args.push_back(word == "/var/bbs" ? root : word);
  o.args.insert(o.args.end(), extra.begin(), extra.end());
  return o;
}

struct TracedRun {
  std::string what;
  ProgramResult result;
  std::map<std::string, long> calls;
};

// |options| under strace -f -c (|straceOptions| added): the calls of the
// program and of every process it starts.
TracedRun RunTraced(const std::string& what, const Station& s, RunOptions options,
                    const std::vector<std::string>& straceOptions = {}) {
  TempDir dir;
  const std::string summary = dir.path + "calls";
  options.wrapper = {"strace", "-f", "-qq", "-c", "-o", summary};
  options.wrapper.insert(options.wrapper.end(), straceOptions.begin(), straceOptions.end());
  TracedRun run;
  run.what = what;
  run.result = RunPenmark(s, options);
  run.calls = SummaryCalls(ReadFile(summary));
  return run;
}

void ExpectAllowed(const SyscallFilter& filter, const TracedRun& run) {
  EXPECT_FALSE(run.calls.empty()) << run.what << ": strace counted no calls";
  for (const auto& [call, count] : run.calls)
    EXPECT_TRUE(FilterAllows(filter, call))
        << run.what << ": " << call << " (" << count
        << " calls) is refused by contrib/penmark.service's SystemCallFilter=";
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Root on a station of nobody's, as root's cron or an operator with sudo
// starts it: it works as nobody (setgroups, setgid, setuid), keeps the
// mode, ACL and extended attributes of a message, journals its marks, and
// hands the forward to FORWARDCMD= of PENMARK.CFG, whose shell starts a
// process of its own; before that, --check and --dry-run.
TEST(Contrib, TheServiceAllowsEveryCallOfARootRunOnAnotherUsersStation) {
  SyscallFilter filter;
  std::string program;
  const std::string skip = LoadServiceFilter(&filter, &program);
  if (!skip.empty()) GTEST_SKIP() << skip;
  Station s;
  const std::string forwarded = s.root() + "FORWARDED";
  s.Put("PENMARK.CFG", DosLines({"FORWARDCMD=printf '%s' \"$(cat)\" > " + forwarded}));
  s.Put("AB1CD.SIG", DosLines({"73 de AB1CD"}));
  s.records.push_back(MakeRecord(1, "AB1CD", "101-AB1CD"));
  // Bound for another BBS: a forward after the run.
  s.records.push_back(MakeRecord(2, "AB1CD", "102-AB1CD", 'N', "ALL", "WW"));
  for (int n = 1; n <= 2; ++n) s.PutMessage(n, DosLines({"Message " + std::to_string(n) + "."}));
  s.WriteDirectory();
  InstallProgram(s);
  lchown(s.root().c_str(), kNobody, kNogroup);
  for (const auto& e : std::filesystem::recursive_directory_iterator(s.root()))
    lchown(e.path().c_str(), kNobody, kNogroup);
  ASSERT_EQ(chmod((s.root() + "PENMARK.CFG").c_str(), 0644), 0);
  const std::string one = s.mailDir() + MessageFileName(1);
  ASSERT_EQ(chmod(one.c_str(), 0640), 0);
  ASSERT_TRUE(Works("setfacl -m u:daemon:rw " + one));
  const bool userAttribute = setxattr(one.c_str(), "user.penmark", "kept", 4, 0) == 0;
  const mode_t mode = ModeOf(one);

  const auto listing = Listing(s.root());
  const TracedRun check = RunTraced("--check /F", s, AsTheServiceRunsIt(program, s, {"--check", "/F"}));
  EXPECT_EQ(check.result.exitCode, 0) << check.result.out << check.result.err;
  const TracedRun dryRun =
      RunTraced("--dry-run /F", s, AsTheServiceRunsIt(program, s, {"--dry-run", "/F"}));
  EXPECT_EQ(dryRun.result.exitCode, 0) << dryRun.result.err;
  EXPECT_EQ(Listing(s.root()), listing);
  const TracedRun run = RunTraced("/F", s, AsTheServiceRunsIt(program, s, {"/F"}));
  EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;

  for (int n = 1; n <= 2; ++n)
    EXPECT_EQ(s.GetMessage(n),
              DosLines({"Message " + std::to_string(n) + ".", "73 de AB1CD", "* PENMARK v 2.5"}));
  EXPECT_EQ(ReadFile(forwarded), " FWD\r");
  EXPECT_EQ(ModeOf(one), mode);
  EXPECT_TRUE(Works("getfacl -p " + one + " | grep -q '^user:daemon:rw-'"));
  if (userAttribute) {
    char value[8] = {};
    EXPECT_EQ(getxattr(one.c_str(), "user.penmark", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  }
  for (const auto& e : std::filesystem::recursive_directory_iterator(s.root())) {
    struct stat st;
    ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody) << e.path();
  }
  EXPECT_TRUE(NoTemporaryFiles(s));
  // Each way this test is for was taken.
  for (const char* call : {"setgroups", "setgid", "setuid", "fsetxattr", "renameat2", "fcntl", "fsync"})
    EXPECT_GT(run.calls.count(call), 0u) << call << " was never called";
  EXPECT_GE(run.calls.count("execve") ? run.calls.at("execve") : 0, 3)
      << "the program, the forward command's shell and its cat";

  for (const TracedRun* r : {&check, &dryRun, &run}) ExpectAllowed(filter, *r);
}

// Root on its own station, whose message belongs to nobody: the new text is
// given to nobody (fchown). The host holds the message's old file from the
// start and opens it for writing once the new text has the message's name,
// while strace holds the run in its flushes: the lease breaks, the two
// names are swapped back and the message is signed again with the host's
// line. /F without a forward command: the run looks for a terminal.
TEST(Contrib, TheServiceAllowsEveryCallOfARunThatGivesAMessageBackAndMeetsTheHost) {
  SyscallFilter filter;
  std::string program;
  const std::string skip = LoadServiceFilter(&filter, &program);
  if (!skip.empty()) GTEST_SKIP() << skip;
  Station s;
  s.records.push_back(MakeRecord(1, "AB1CD", "1001-AB1CD", 'N', "ALL", "WW"));
  s.PutMessage(1, DosLines({"Message 1."}));
  s.WriteDirectory();
  const std::string path = s.mailDir() + MessageFileName(1);
  ASSERT_EQ(chown(path.c_str(), kNobody, kNogroup), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const int held = open(path.c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct stat old;
  ASSERT_EQ(fstat(held, &old), 0);
  std::atomic<bool> wrote{false};
  std::thread host([&] {
    struct stat now;
    for (int waited = 0; waited < 10000; ++waited, usleep(1000))
      if (stat(path.c_str(), &now) == 0 && now.st_ino != old.st_ino) break;
    const std::string line = "Written by a host that came late\r\n";
    const int fd = open(("/proc/self/fd/" + std::to_string(held)).c_str(),
                        O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    wrote = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
  });
  const TracedRun run = RunTraced("/F on root's station", s, AsTheServiceRunsIt(program, s, {"/F"}),
                                  {"-e", "inject=fsync:delay_enter=200000"});
  host.join();
  close(held);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
  ASSERT_TRUE(wrote) << "the host's write failed";
  EXPECT_EQ(s.GetMessage(1),
            DosLines({"Message 1.", "Written by a host that came late", "* PENMARK v 2.5"}));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNogroup);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_NE(run.result.err.find("no terminal to type into"), std::string::npos) << run.result.err;
  EXPECT_TRUE(NoTemporaryFiles(s));
  EXPECT_GT(run.calls.count("fchown"), 0u) << "fchown was never called";
  EXPECT_GE(run.calls.count("renameat2") ? run.calls.at("renameat2") : 0, 3)
      << "the swap, the swap back and the swap of the text signed again";

  ExpectAllowed(filter, run);
}

// The path unit and the service under a systemd of their own: a user
// manager, in a mount namespace where /run/systemd/system exists (systemd
// runs as a user manager only where it booted the machine), with its units
// and runtime directory in |dir|.
struct UserManager {
  pid_t pid = -1;
  std::string runtime;  // XDG_RUNTIME_DIR
  int lock = -1;        // held while it runs: one such manager on the machine at a time
  UserManager() = default;
  UserManager(const UserManager&) = delete;
  UserManager& operator=(const UserManager&) = delete;
  ~UserManager();  // stops it, whatever assertion ended the test
};

// Starts the manager; empty when it runs, else why it cannot run here.
std::string StartUserManager(const std::string& dir, UserManager* m) {
  const char* systemd = access("/lib/systemd/systemd", X_OK) == 0 ? "/lib/systemd/systemd"
                                                                   : "/usr/lib/systemd/systemd";
  if (access(systemd, X_OK) != 0) return "systemd is not installed";
  if (!Works("unshare -m --propagation private true")) return "unshare cannot make a mount namespace here";
  // Two root user managers would share their cgroups (app.slice/penmark.service
  // and the rest) and stop each other's units: another test's, of another
  // build on this machine, must end first.
  m->lock = open("/run/lock/penmark-test-systemd.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (m->lock < 0) return "cannot open /run/lock/penmark-test-systemd.lock";
  for (int waited = 0; flock(m->lock, LOCK_EX | LOCK_NB) != 0; waited += 100) {
    if (waited >= 120000) return "another test's systemd user manager kept running for two minutes";
    usleep(100000);
  }
  m->runtime = dir + "run";
  MakeDir(m->runtime);
  chmod(m->runtime.c_str(), 0700);
  const std::string script = "mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/system && exec " +
                             std::string(systemd) + " --user";
  std::vector<std::string> args = {"unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script};
  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + m->runtime, "HOME=" + dir,
                                  "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  m->pid = fork();
  if (m->pid == 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setsid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // it goes with the test, however that ends
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(null);
  if (m->pid < 0) return "fork failed";
  return "";
}

void StopUserManager(UserManager* m) {
  if (m->pid <= 0) {
    if (m->lock >= 0) close(m->lock);
    m->lock = -1;
    return;
  }
  kill(m->pid, SIGTERM);
  int status = 0;
  for (int waited = 0; waitpid(m->pid, &status, WNOHANG) == 0; waited += 10) {
    if (waited == 10000) kill(m->pid, SIGKILL);
    usleep(10000);
  }
  m->pid = -1;
  close(m->lock);
  m->lock = -1;
}

UserManager::~UserManager() { StopUserManager(this); }

// systemctl --user of the manager, its output (standard output and error).
std::string Systemctl(const UserManager& m, const std::string& args, int* status = nullptr) {
  int ignored = 0;
  return Trimmed(Output("nsenter -t " + std::to_string(m.pid) + " -m env XDG_RUNTIME_DIR=" + m.runtime +
                            " systemctl --user --no-pager " + args,
                        status ? status : &ignored));
}

std::string UnitProperty(const UserManager& m, const std::string& unit, const std::string& property) {
  return Systemctl(m, "show -p " + property + " --value " + unit);
}

// Waits until |done|, up to |ms| milliseconds; whether it came.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  for (int waited = 0; !done(); waited += 20) {
    if (waited >= ms) return false;
    usleep(20000);
  }
  return true;
}

// A busy host writes QUAYNET.DMS again each time a run has ended, more
// often than systemd's default start limit allows (5 starts in 10 s): every
// write gets its run and the path unit goes on waiting. Runs that fail
// (exit code 255) leave it waiting too, a message file written alone in
// MAIL/ starts a run, and the runs' own writes start none. Under a systemd user manager that the test
// starts: the shipped path unit and service, the service without User= (a
// user manager runs its services as itself) and without the three settings
// that a manager in a container's namespace cannot set up
// (ProtectHome=, ProtectKernelLogs=, ProtectKernelTunables=).
TEST(Contrib, ABusyHostNeverStopsThePathUnitAndAFailedRunLeavesItWaiting) {
  const char* shipped = std::getenv("PENMARK_SHIPPED");
  if (!shipped || !*shipped)
    GTEST_SKIP() << "PENMARK_SHIPPED is not set: it names the packaged program (scripts/package.sh sets it)";
  if (getuid() != 0) GTEST_SKIP() << "needs root: the test starts a systemd of its own";
  // Outside /tmp, which the service's PrivateTmp=yes hides from it: the
  // units, the station and the program.
  std::string build = PENMARK_BINARY;
  build.erase(build.rfind('/') + 1);
  TempDir dir(build);
  Station s(dir.path);
  std::string root = s.root();
  root.pop_back();
  s.records.push_back(MakeRecord(1, "AB1CD", "101-AB1CD"));
  s.PutMessage(1, DosLines({"Message 1."}));
  s.WriteDirectory();
  const std::string program = dir.path + "penmark";
  WriteFile(program, ReadFile(shipped));
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  const std::string units = dir.path + ".config/systemd/user/";
  std::filesystem::create_directories(units + "penmark.service.d");
  std::string service;
  std::istringstream in(ReadFile(kContrib + "penmark.service"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("User=", 0) == 0 || line.rfind("ProtectHome=", 0) == 0 ||
        line.rfind("ProtectKernelLogs=", 0) == 0 || line.rfind("ProtectKernelTunables=", 0) == 0)
      continue;
    for (size_t at; (at = line.find("/var/bbs")) != std::string::npos;) line.replace(at, 8, root);
    if (line.rfind("ExecStart=/usr/bin/penmark ", 0) == 0)
      line.replace(0, std::string("ExecStart=/usr/bin/penmark").size(), "ExecStart=" + program);
    service += line + "\n";
  }
  WriteFile(units + "penmark.service", service);
  std::string path = ReadFile(kContrib + "penmark.path");
  for (size_t at; (at = path.find("/var/bbs")) != std::string::npos;) path.replace(at, 8, root);
  WriteFile(units + "penmark.path", path);
  // Each run, whatever its end, leaves a line in RUNS (the station's own
  // directory, which the path unit does not watch).
  const std::string runs = s.root() + "RUNS";
  WriteFile(units + "penmark.service.d/count.conf",
            "[Service]\nExecStopPost=/bin/sh -c \"echo run >> " + runs + "\"\n");

  UserManager m;
  const std::string cannot = StartUserManager(dir.path, &m);
  if (!cannot.empty()) GTEST_SKIP() << cannot;
  std::string state;
  const bool up = WaitUntil(
      [&] {
        state = Systemctl(m, "is-system-running");
        return state == "running" || state == "degraded";
      },
      30000);
  if (!up) GTEST_SKIP() << "a systemd user manager cannot run here: " << state;
  int status = 0;
  const std::string started = Systemctl(m, "start penmark.path", &status);
  ASSERT_EQ(status, 0) << started;

  auto runsSoFar = [&] {
    int n = 0;
    for (char c : ReadFile(runs)) n += c == '\n';
    return n;
  };
  auto waiting = [&] {
    return UnitProperty(m, "penmark.path", "SubState") == "waiting" &&
           UnitProperty(m, "penmark.service", "ActiveState") != "activating";
  };
  // The host writes once the path unit waits again, and the write's run
  // ends.
  int writes = 0;
  auto hostWrites = [&](const std::function<void()>& write) {
    EXPECT_TRUE(WaitUntil(waiting, 20000)) << "write " << writes << ": the path unit is "
                                           << UnitProperty(m, "penmark.path", "SubState");
    write();
    ++writes;
    return WaitUntil([&] { return runsSoFar() >= writes; }, 20000);
  };
  auto writeDirectory = [&] { s.WriteDirectory(); };
  for (int n = 1; n <= 8; ++n)
    ASSERT_TRUE(hostWrites(writeDirectory))
        << "write " << n << " started no run; the path unit: "
        << Systemctl(m, "show -p ActiveState -p SubState -p Result penmark.path");
  EXPECT_EQ(UnitProperty(m, "penmark.service", "ExecMainStatus"), "0");
  EXPECT_EQ(s.GetMessage(1), DosLines({"Message 1.", "* PENMARK v 2.5"}));

  // A PENMARK.CFG that cannot be read: each run ends with exit code 255.
  MakeDir(s.root() + "PENMARK.CFG");
  for (int n = 1; n <= 2; ++n) ASSERT_TRUE(hostWrites(writeDirectory));
  EXPECT_TRUE(WaitUntil(waiting, 20000));
  EXPECT_EQ(UnitProperty(m, "penmark.service", "ExecMainStatus"), "255");
  EXPECT_EQ(UnitProperty(m, "penmark.service", "Result"), "exit-code");
  std::filesystem::remove(s.root() + "PENMARK.CFG");

  // A message file alone in MAIL/ starts a run; then its record.
  ASSERT_TRUE(hostWrites([&] { s.PutMessage(2, DosLines({"Message 2."})); }));
  s.records.push_back(MakeRecord(2, "AB1CD", "102-AB1CD"));
  ASSERT_TRUE(hostWrites(writeDirectory));
  EXPECT_TRUE(WaitUntil(waiting, 20000));
  EXPECT_EQ(s.GetMessage(2), DosLines({"Message 2.", "* PENMARK v 2.5"}));

  // One run for each write, the runs' own writes in MAIL/ started none.
  EXPECT_EQ(runsSoFar(), writes);
  EXPECT_EQ(Systemctl(m, "show -p ActiveState -p SubState -p Result penmark.path"),
            "Result=success\nActiveState=active\nSubState=waiting");
  Systemctl(m, "stop penmark.path");
}

}  // namespace
