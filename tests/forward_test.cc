// The forward handed to the host: a forward command (FORWARDCMD= in
// PENMARK.CFG, --forward-command over it) that gets " FWD" and Enter on its
// standard input, its output kept off the screen, ended after 10 seconds or
// at a stop request with all it started; without one the terminal's input
// queue. When the keys cannot be delivered the reason says what to do.
// And what --check says of the forward.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/version.h"
#include "pc/codepage.h"
#include "pty_terminal.h"
#include "station.h"

namespace {

// The recipes of the manual and the README, as the operator copies them.
const char kTmuxRecipe[] = "tmux send-keys -t bbs -l \" FWD\" \\; send-keys -t bbs Enter";
const char kScreenRecipe[] = "screen -S bbs -X stuff \"$(cat)\"";
const char kQemuRecipe[] =
    "printf 'sendkey spc\\nsendkey shift-f\\nsendkey shift-w\\nsendkey shift-d\\nsendkey ret\\n' | "
    "socat - UNIX-CONNECT:/run/bbs/monitor.sock";
const char kQemuSocket[] = "/run/bbs/monitor.sock";

const char kNotDelivered[] = "Forward command not delivered: ";
const char kNoTerminal[] = "no terminal to type into (set FORWARDCMD= in PENMARK.CFG)";
const char kRefused[] =
    "this system refuses to type into a terminal (dev.tty.legacy_tiocsti is 0; set FORWARDCMD= in "
    "PENMARK.CFG)";

// A station whose only message was handled by an earlier run and goes to
// another BBS: nothing to sign, a forward to hand over. |config|: the lines
// of PENMARK.CFG, none when empty.
void ForwardStation(Station* s, const std::vector<std::string>& config = {}) {
  s->records.push_back(MakeRecord(1, "AB1CD", "1-AB1CD", 'N', "ALL", "WW"));
  s->WriteDirectory();
  s->PutMessage(1, DosLines({"Signed before."}));
  s->Put("PENMARK.BID", "1");
  if (!config.empty()) s->Put("PENMARK.CFG", DosLines(config));
}

std::string ReadmeText() { return ReadFile(std::string(PENMARK_SOURCE_DIR) + "/README.md"); }

// The process whose number a command wrote to |pidFile| is gone (not even
// dead and waiting to be reaped).
bool ProcessGone(const std::string& pidFile) {
  const std::string text = ReadFile(pidFile);
  return !text.empty() && !FileThere("/proc/" + std::to_string(std::atoi(text.c_str())) + "/stat");
}

bool ToolWorks(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Waits up to ten seconds for |path| to hold at least |size| bytes.
std::string WaitForFile(const std::string& path, size_t size) {
  std::string bytes;
  for (int i = 0; i < 1000 && (bytes = ReadFile(path)).size() < size; ++i) usleep(10000);
  return bytes;
}

TEST(Forward, TheCommandOfPenmarkCfgGetsTheKeys) {
  Station s;
  // The keyword in any letter case; the rest of the line as written.
  ForwardStation(&s, {"ForwardCmd=cat > keys.out"});
  ProgramResult r = RunPenmark(s, WithArgs({"/F"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\nNo messages signed.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(s.Get("keys.out"), " FWD\r");
  // Without "/F" nothing is handed over.
  std::filesystem::remove(s.root() + "keys.out");
  r = RunPenmark(s);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(FileThere(s.root() + "keys.out"));
}

TEST(Forward, ARunThatEndsAtAMessageHandsNothingOver) {
  // A message to forward, then one whose "/FILE" names no template, or one
  // that the run cannot replace: the run ends there, and hands nothing over.
  for (const bool fileDirective : {true, false}) {
    SCOPED_TRACE(fileDirective ? "/FILE without templates" : "a failure of the machine");
    Station s;
    ForwardStation(&s, {"FORWARDCMD=cat > keys.out"});
    s.records.push_back(MakeRecord(2, "AB1CD", "2-AB1CD", 'N', "ALL", "WW"));
    s.WriteDirectory();
    s.PutMessage(2, DosLines({fileDirective ? "/FILE nosuch" : "Body.", "Text."}));
    if (!fileDirective) MakeDir(s.mailDir() + "PENMARK.$$$");  // not ours: the rewrite fails
    ProgramResult r = RunPenmark(s, WithArgs({"/F"}));
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_FALSE(FileThere(s.root() + "keys.out"));
  }
}

TEST(Forward, TheOptionGoesOverTheSetting) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/F", "--forward-command", "cat > option.out"},
        std::vector<std::string>{"--forward-command=cat > option.out", "/F"}}) {
    Station s;
    ForwardStation(&s, {"FORWARDCMD=cat > setting.out"});
    ProgramResult r = RunPenmark(s, WithArgs(args));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(s.Get("option.out"), " FWD\r");
    EXPECT_FALSE(FileThere(s.root() + "setting.out"));
  }
}

// The run's signals (it ignores SIGPIPE and SIGXFSZ, catches the stop
// signals) are not the command's; its environment is.
TEST(Forward, TheCommandGetsDefaultSignalsAndTheEnvironmentOfTheRun) {
  Station s;
  ForwardStation(&s, {"FORWARDCMD=grep -E '^Sig(Blk|Ign):' /proc/self/status > sig.out; "
                      "echo \"$BBS_SESSION\" >> sig.out"});
  RunOptions o = WithArgs({"/F"});
  o.env = {"BBS_SESSION=bbs-main"};
  ProgramResult r = RunPenmark(s, o);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(s.Get("sig.out"), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\nbbs-main\n");
}

// The message is signed and marked all the same; the exit code and the
// log stay; the next run hands the forward over again.
TEST(Forward, ACommandThatFailsIsReportedAndTheNextRunTriesAgain) {
  Station s;
  s.records.push_back(MakeRecord(1, "AB1CD", "1-AB1CD", 'N', "ALL", "WW"));
  s.WriteDirectory();
  s.PutMessage(1, DosLines({"Hello."}));
  s.Put("PENMARK.BID", "0");
  s.Put("PENMARK.CFG", DosLines({"FORWARDCMD=echo starting; echo \"can't find session: bbs\" >&2; exit 1"}));
  ProgramResult r = RunPenmark(s, WithArgs({"/F", "--quiet"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Signing message #1 using call AB1CD...Signed.\n\n1 message(s) signed.\n\n");
  EXPECT_EQ(r.err, std::string(kNotDelivered) + "the forward command ended with exit code 1: starting\n");
  EXPECT_EQ(s.Get("PENMARK.BID"), "1");
  EXPECT_EQ(s.GetMessage(1), DosLines({"Hello.", "* PENMARK v 2.5"}));
  EXPECT_TRUE(NoTemporaryFiles(s));

  r = RunPenmark(s, WithArgs({"/F", "--quiet", "--forward-command", "cat > keys.out"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(s.Get("keys.out"), " FWD\r");
  EXPECT_EQ(s.GetMessage(1), DosLines({"Hello.", "* PENMARK v 2.5"}));
}

TEST(Forward, AMissingProgramGivesTheShellsWord) {
  Station s;
  ForwardStation(&s, {"FORWARDCMD=no-such-forwarder -t bbs"});
  ProgramResult r = RunPenmark(s, WithArgs({"/F", "--quiet"}));
  EXPECT_EQ(r.exitCode, 0);
  // A quiet run keeps its log when the forward did not go.
  EXPECT_EQ(r.out, "\nNo messages signed.\n");
  const std::string head = std::string(kNotDelivered) + "the forward command ended with exit code 127: ";
  EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
  EXPECT_NE(r.err.find("no-such-forwarder"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

TEST(Forward, AHangingCommandIsEndedAfterTenSecondsWithWhatItStarted) {
  Station s;
  ForwardStation(&s, {"FORWARDCMD=echo $$ > shell.pid; sleep 60 & echo $! > background.pid; sleep 60"});
  const auto start = std::chrono::steady_clock::now();
  ProgramResult r = RunPenmark(s, WithArgs({"/F"}));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, std::string(kNotDelivered) + "the forward command did not finish within 10 seconds\n");
  // The limit, not the minute of the sleeps.
  EXPECT_GE(seconds, 10.0);
  EXPECT_LT(seconds, 30.0);
  EXPECT_TRUE(ProcessGone(s.root() + "shell.pid"));
  EXPECT_TRUE(ProcessGone(s.root() + "background.pid"));
}

TEST(Forward, WithoutACommandOrATerminalTheReasonNamesTheSetting) {
  Station s;
  ForwardStation(&s);
  ProgramResult r = RunPenmark(s, WithArgs({"/F"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, std::string(kNotDelivered) + kNoTerminal + "\n");
}

TEST(Forward, AStopRequestWhileTheCommandRunsEndsItAndTheRun) {
  Station s;
  ForwardStation(&s, {"FORWARDCMD=echo $$ > shell.pid; sleep 60 & echo $! > background.pid; sleep 60"});
  PtyProgram p;
  p.termName = "";  // plain mode on a terminal
  p.Start(s, WithArgs({"/F"}));
  ASSERT_TRUE(p.WaitFor([&] { return FileThere(s.root() + "background.pid"); })) << p.output;
  kill(p.programPid, SIGTERM);
  ASSERT_TRUE(p.WaitExit()) << p.output;
  EXPECT_EQ(p.exitCode, 255);
  EXPECT_NE(p.output.find("Stopped by SIGTERM."), std::string::npos) << p.output;
  EXPECT_NE(p.output.find(std::string(kNotDelivered) +
                          "the forward command was ended by a stop request (SIGTERM)"),
            std::string::npos)
      << p.output;
  EXPECT_TRUE(ProcessGone(s.root() + "shell.pid"));
  EXPECT_TRUE(ProcessGone(s.root() + "background.pid"));
  // The terminal's queue got nothing: a command is never followed by TIOCSTI.
  EXPECT_EQ(p.TypedAhead(), "");
}

// The final alert when a forward is wanted but nothing was signed.
bool ForwardAlertShown(const PtyProgram& p) { return p.term.Row(11, 25, 53) == "Press <ESC> to abort forward."; }

TEST(Forward, InScreenModeTheCommandRunsWhileTheScreenIsUpAndNothingOfItReachesTheTerminal) {
  Station s;
  ForwardStation(&s, {"FORWARDCMD=echo command-out; echo command-err >&2; cat > keys.out; "
                      "touch running; while [ ! -e go ]; do sleep 0.05; done; echo command-end"});
  PtyProgram p;
  p.Start(s, WithArgs({"/F"}));
  ASSERT_TRUE(p.WaitFor([&] { return ForwardAlertShown(p); })) << p.output;
  ASSERT_TRUE(p.WaitAsleep());
  p.Send("y");
  ASSERT_TRUE(p.WaitFor([&] { return FileThere(s.root() + "running"); })) << p.output;
  // The command runs: the status screen is up and the terminal still raw.
  const termios during = p.Settings();
  EXPECT_FALSE(during.c_lflag & ICANON);
  EXPECT_FALSE(during.c_lflag & ECHO);
  EXPECT_FALSE(p.term.cursorVisible);
  EXPECT_NE(p.term.Row(24).find("Forward message(s) when done."), std::string::npos) << p.term.Row(24);
  EXPECT_EQ(p.term.Row(1).rfind(Cp437ToUtf8("\xDA[") + kProgramTitle, 0), 0u) << p.term.Row(1);
  WriteFile(s.root() + "go", "");
  ASSERT_TRUE(p.WaitExit()) << p.output;
  EXPECT_EQ(p.exitCode, 0);
  EXPECT_EQ(s.Get("keys.out"), " FWD\r");
  EXPECT_EQ(p.output.find("command-"), std::string::npos) << p.output;
  EXPECT_EQ(p.output.find("not delivered"), std::string::npos) << p.output;
  // The terminal given back: its settings as found, the cursor shown on
  // the line below the screen, nothing typed into its queue.
  const termios now = p.Settings();
  EXPECT_EQ(now.c_lflag, p.found.c_lflag);
  EXPECT_EQ(now.c_iflag, p.found.c_iflag);
  EXPECT_EQ(now.c_oflag, p.found.c_oflag);
  EXPECT_TRUE(std::equal(now.c_cc, now.c_cc + NCCS, p.found.c_cc));
  EXPECT_TRUE(p.term.cursorVisible);
  EXPECT_EQ(p.term.CursorRow(), 26);
  EXPECT_EQ(p.term.CursorColumn(), 1);
  EXPECT_EQ(p.TypedAhead(), "");
}

// The host stand-in: it reads its pane in raw mode, as a host reads its
// terminal, and writes what it receives to |dir|/got.
std::string HostStandIn(const std::string& dir) {
  return "stty raw -echo; touch " + dir + "ready; cat > " + dir + "got";
}

// The recipe of the manual, in a run whose environment is |env|, types
// exactly " FWD" and CR into the pane of the stand-in (started with its
// ready file in |dir|); |typeMark| is the multiplexer's command that types
// "#" there, which must then come next.
void ExpectTheRecipeToTypeIntoThePane(const std::string& recipe, const std::vector<std::string>& env,
                                      const std::string& dir, const std::string& typeMark) {
  for (int i = 0; i < 1000 && !FileThere(dir + "ready"); ++i) usleep(10000);
  ASSERT_TRUE(FileThere(dir + "ready")) << "the host stand-in did not start";
  ASSERT_NE(ReadmeText().find(recipe), std::string::npos) << "the README's recipe changed";
  Station s;
  ForwardStation(&s, {"FORWARDCMD=" + recipe});
  RunOptions o = WithArgs({"/F"});
  o.env = env;
  ProgramResult r = RunPenmark(s, o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(WaitForFile(dir + "got", 5), " FWD\r");
  ASSERT_TRUE(ToolWorks(typeMark));
  EXPECT_EQ(WaitForFile(dir + "got", 6), " FWD\r#");
}

// A private tmux server on a socket of the test's, ended with it.
struct TmuxServer {
  TempDir dir;
  std::string tmux = "tmux -S " + dir.path + "tmux.sock";
  bool started = ToolWorks(tmux + " new-session -d -s bbs -x 80 -y 25 '" + HostStandIn(dir.path) + "'");
  // $TMUX as inside the server: its socket, its process, the session.
  std::string Variable() const {
    std::string pid;
    if (FILE* f = popen((tmux + " display-message -p '#{pid}'").c_str(), "r")) {
      char buf[64] = {};
      if (fgets(buf, sizeof buf, f)) pid = buf;
      pclose(f);
    }
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    return "TMUX=" + dir.path + "tmux.sock," + pid + ",0";
  }
  ~TmuxServer() {
    if (started) ToolWorks(tmux + " kill-server");
  }
};

// The run finds the server through $TMUX, as a run started inside it does.
TEST(Forward, TheTmuxRecipeTypesTheKeysIntoTheHostsPane) {
  if (!ToolWorks("tmux -V")) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
  TmuxServer server;
  ASSERT_TRUE(server.started);
  ExpectTheRecipeToTypeIntoThePane(kTmuxRecipe, {server.Variable()}, server.dir.path,
                                   server.tmux + " send-keys -t bbs -l '#'");
}

// A private screen session, its sockets in a directory of the test's.
struct ScreenSession {
  TempDir dir;
  std::string sockets = dir.path + "screens";
  std::string screen = "SCREENDIR=" + sockets + " screen";
  bool started = mkdir(sockets.c_str(), 0700) == 0 &&
                 ToolWorks(screen + " -dmS bbs sh -c '" + HostStandIn(dir.path) + "'");
  ~ScreenSession() {
    if (started) ToolWorks(screen + " -S bbs -X quit");
  }
};

TEST(Forward, TheScreenRecipeTypesTheKeysIntoTheHostsWindow) {
  if (!ToolWorks("screen -v")) GTEST_SKIP() << "screen is not installed (Debian package screen)";
  ScreenSession session;
  ASSERT_TRUE(session.started);
  ExpectTheRecipeToTypeIntoThePane(kScreenRecipe, {"SCREENDIR=" + session.sockets}, session.dir.path,
                                   session.screen + " -S bbs -X stuff '#'");
}

// The stand-in of a virtual machine's monitor: a socket that takes the
// monitor's commands. The recipe of the manual turns the keys into them.
TEST(Forward, TheQemuMonitorRecipeSendsTheKeysAsSendkeyCommands) {
  if (!ToolWorks("socat -V")) GTEST_SKIP() << "socat is not installed (Debian package socat)";
  ASSERT_NE(ReadmeText().find(kQemuRecipe), std::string::npos) << "the README's monitor recipe changed";
  TempDir d;
  const std::string path = d.path + "monitor.sock";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  struct sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  std::string recipe = kQemuRecipe;
  recipe.replace(recipe.find(kQemuSocket), strlen(kQemuSocket), path);
  Station s;
  ForwardStation(&s, {"FORWARDCMD=" + recipe});
  ProgramResult r = RunPenmark(s, WithArgs({"/F"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  struct pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  const int monitor = accept(listener, nullptr, nullptr);
  ASSERT_GE(monitor, 0);
  std::string commands;
  char buf[256];
  for (ssize_t n; (n = read(monitor, buf, sizeof buf)) > 0;) commands.append(buf, size_t(n));
  EXPECT_EQ(commands, "sendkey spc\nsendkey shift-f\nsendkey shift-w\nsendkey shift-d\nsendkey ret\n");
  close(monitor);
  close(listener);
}

// The kernel's setting that refuses TIOCSTI to processes without
// CAP_SYS_ADMIN, switched off for a test and put back after it.
struct LegacyTiocstiOff {
  const std::string path = "/proc/sys/dev/tty/legacy_tiocsti";
  std::string before;
  bool off = false;
  LegacyTiocstiOff() {
    bool there = false;
    before = ReadFile(path, &there);
    if (!there || geteuid() != 0) return;
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return;
    off = write(fd, "0", 1) == 1;
    close(fd);
    off = off && ReadFile(path).rfind("0", 0) == 0;
  }
  ~LegacyTiocstiOff() {
    if (before.empty()) return;
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return;
    ssize_t ignored = write(fd, before.data(), before.size());
    (void)ignored;
    close(fd);
  }
};

RunOptions AsNobody(const Station& s, std::vector<std::string> args) {
  chmod(s.root().c_str(), 0777);
  for (const auto& e : std::filesystem::recursive_directory_iterator(s.root()))
    if (!e.is_symlink()) chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
  RunOptions o = WithArgs(std::move(args));
  o.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  return o;
}

// As on the current Linux distributions: an ordinary user may not type into
// a terminal. The run says why and what to do; --check says it first; a
// forward command works all the same.
TEST(Forward, WhereTheSystemRefusesTiocstiTheReasonSaysSoAndACommandWorks) {
  if (geteuid() != 0) GTEST_SKIP() << "switching dev.tty.legacy_tiocsti off needs root";
  if (!ToolWorks("setpriv --reuid=65534 --regid=65534 --clear-groups true"))
    GTEST_SKIP() << "setpriv cannot run a program as the user nobody";
  LegacyTiocstiOff refusing;
  if (!refusing.off) GTEST_SKIP() << "dev.tty.legacy_tiocsti cannot be switched off here";
  struct Case {
    std::vector<std::string> args;
    std::string said;  // on the terminal
  } cases[] = {
      {{"/F"}, std::string(kNotDelivered) + kRefused},
      {{"--check", "/F"}, std::string("with /F the forward would not be delivered: ") + kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Station s;
    ForwardStation(&s);
    PtyProgram p;
    p.termName = "";  // plain mode on a terminal
    p.Start(s, AsNobody(s, c.args));
    ASSERT_TRUE(p.WaitExit()) << p.output;
    EXPECT_NE(p.output.find(c.said), std::string::npos) << p.output;
    EXPECT_EQ(p.TypedAhead(), "");
  }
  Station s;
  ForwardStation(&s);
  PtyProgram p;
  p.termName = "";
  p.Start(s, AsNobody(s, {"/F", "--forward-command", "cat > keys.out"}));
  ASSERT_TRUE(p.WaitExit()) << p.output;
  EXPECT_EQ(p.exitCode, 0);
  EXPECT_EQ(s.Get("keys.out"), " FWD\r");
  EXPECT_EQ(p.output.find("not delivered"), std::string::npos) << p.output;
}

// The names the system has for a user and a group.
std::string NameOfUser(uid_t uid) {
  const struct passwd* pw = getpwuid(uid);
  return pw ? pw->pw_name : std::to_string(uid);
}
std::string NameOfGroup(gid_t gid) {
  const struct group* gr = getgrgid(gid);
  return gr ? gr->gr_name : std::to_string(gid);
}

// The line of --check's output that holds |text|, or "".
std::string LineWith(const std::string& out, const std::string& text) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos) return line;
  return "";
}

// --check /F: a forward that could not be handed over here.
TEST(ForwardCheck, AForwardThatCannotWorkHereIsSaid) {
  const std::string text = std::string("with /F the forward would not be delivered: ") + kNoTerminal;
  Station s;
  ForwardStation(&s, {"ACK_P"});
  InstallProgram(s);
  const auto before = Listing(s.root());
  ProgramResult r = RunPenmark(s, WithArgs({"--check", "/F"}));
  const std::string line = LineWith(r.out, text);
  EXPECT_EQ(line.rfind(s.root() + "PENMARK.CFG: ", 0), 0u) << r.out;
  EXPECT_EQ(line.size() - line.rfind(text), text.size()) << line;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Listing(s.root()), before);
  // Without /F, or with a forward command, there is nothing to say of it.
  r = RunPenmark(s, WithArgs({"--check"}));
  EXPECT_EQ(LineWith(r.out, "forward"), "") << r.out;
  r = RunPenmark(s, WithArgs({"--check", "/F", "--forward-command", "cat > keys.out"}));
  EXPECT_EQ(LineWith(r.out, "forward"), "") << r.out;
  EXPECT_FALSE(FileThere(s.root() + "keys.out"));
}

TEST(ForwardCheck, AProgramOfTheCommandThatIsNotOnPath) {
  const struct {
    std::vector<std::string> config;
    std::vector<std::string> args;
    std::string where;  // the line's start after the station
    std::string text;   // "" for no such line
  } cases[] = {
      {{"ACK_P", "FORWARDCMD=no-such-forwarder -t bbs"}, {"--check"}, "PENMARK.CFG:2: ",
       "FORWARDCMD: 'no-such-forwarder' is not found on PATH; the forward would not be delivered"},
      // The last FORWARDCMD= counts; each command of a pipeline is looked at.
      {{"FORWARDCMD=cat", "FORWARDCMD=printf 'sendkey ret\\n' | no-such-socat - UNIX-CONNECT:/x"},
       {"--check"}, "PENMARK.CFG:2: ",
       "FORWARDCMD: 'no-such-socat' is not found on PATH; the forward would not be delivered"},
      {{"FORWARDCMD=cat > keys.out"}, {"--check"}, "", ""},
      // The option goes over the setting.
      {{"FORWARDCMD=cat > keys.out"}, {"--check", "--forward-command", "no-such-forwarder x"},
       "PENMARK.CFG: ",
       "--forward-command: 'no-such-forwarder' is not found on PATH; the forward would not be delivered"},
      {{"FORWARDCMD=no-such-forwarder"}, {"--check", "--forward-command", "cat"}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.back());
    Station s;
    ForwardStation(&s, c.config);
    ProgramResult r = RunPenmark(s, WithArgs(c.args));
    EXPECT_EQ(r.err, "");
    const std::string line = LineWith(r.out, "not found on PATH");
    if (c.text.empty()) {
      EXPECT_EQ(line, "") << r.out;
      continue;
    }
    EXPECT_EQ(line.rfind(s.root() + c.where, 0), 0u) << r.out;
    EXPECT_EQ(line.size() - line.rfind(c.text), c.text.size()) << line;
  }
}

// A FORWARDCMD= runs with the rights of whoever starts the program: only
// from a PENMARK.CFG that is the running user's (or root's) and that
// neither its group nor others may write. Otherwise nothing is run, the
// reason names the file, its owners and mode, and --check says so as an
// error. --forward-command is the caller's own and runs as given.
TEST(Forward, OnlyAPenmarkCfgThatOthersCannotChangeHasItsCommandRun) {
  const std::string me = NameOfUser(geteuid()), group = NameOfGroup(getegid());
  const struct {
    mode_t mode;
    bool foreign;  // owned by nobody (needs root)
    bool runs;
  } cases[] = {
      {0644, false, true},
      {0600, false, true},
      {0664, false, false},
      {0666, false, false},
      {0646, false, false},
      {0644, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << std::oct << c.mode << (c.foreign ? " nobody's" : ""));
    if (c.foreign && geteuid() != 0) {
      std::printf("a PENMARK.CFG of another user's needs root to be made; not tried\n");
      continue;
    }
    Station s;
    ForwardStation(&s, {"ACK_P", "FORWARDCMD=cat > keys.out", "NICE_RE"});
    const std::string cfg = s.root() + "PENMARK.CFG";
    ASSERT_EQ(chmod(cfg.c_str(), c.mode), 0);
    if (c.foreign) {
      ASSERT_EQ(chown(cfg.c_str(), 65534, static_cast<gid_t>(-1)), 0);
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
    const std::string refusal = "PENMARK.CFG can be changed by other users (" +
                                (c.foreign ? NameOfUser(65534) : me) + ":" + group + ", mode " +
                                mode + ")";
    ProgramResult r = RunPenmark(s, WithArgs({"/F"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (c.runs) {
      EXPECT_EQ(s.Get("keys.out"), " FWD\r");
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_FALSE(FileThere(s.root() + "keys.out"));
      EXPECT_EQ(r.err, std::string(kNotDelivered) + refusal + "; its FORWARDCMD was not run\n");
    }
    ProgramResult check = RunPenmark(s, WithArgs({"--check", "/F"}));
    const std::string line = LineWith(check.out, "changed by other users");
    if (c.runs) {
      EXPECT_EQ(line, "") << check.out;
      EXPECT_EQ(check.exitCode, 0) << check.out;
    } else {
      EXPECT_EQ(line, cfg + ":2: error: " + refusal +
                          "; a run does not execute its FORWARDCMD (chmod go-w PENMARK.CFG, "
                          "owned by the user that runs PENMARK)");
      EXPECT_EQ(check.exitCode, 1) << check.out;
    }
    // The caller's own command runs whatever PENMARK.CFG is.
    ProgramResult own = RunPenmark(s, WithArgs({"/F", "--forward-command", "cat > option.out"}));
    EXPECT_EQ(own.err, "");
    EXPECT_EQ(s.Get("option.out"), " FWD\r");
  }
}

}  // namespace
