#include "dosbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "station.h"
#include "temp_dir.h"

pid_t StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& logPath, int keepFd) {
  // Everything the child needs is made before the fork: the tests start
  // programs from several threads at once.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& extra : env)
      if (extra.substr(0, extra.find('=')) == name) replaced = true;
    if (!replaced) environment.push_back(entry);
  }
  for (const std::string& extra : env) environment.push_back(extra);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Closed on exec; their copies at 0, 1 and 2 stay.
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || log < 0) _exit(126);
    dup2(in, 0);
    dup2(log, 1);
    dup2(log, 2);
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    setsid();
    execvpe(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  return pid;
}

bool WaitProgram(pid_t pid, int deadlineMs, int* status) {
  int s = 0;
  for (int waited = 0;; waited += 5) {
    if (waitpid(pid, &s, WNOHANG) == pid) break;
    if (waited >= deadlineMs) {
      kill(pid, SIGKILL);
      waitpid(pid, &s, 0);
      if (status) *status = s;
      return false;
    }
    usleep(5000);
  }
  if (status) *status = s;
  return true;
}

void EndProgram(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  WaitProgram(pid, 5000);
}

namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

}  // namespace

std::string WaitCom() {
  return Bytes({
      0xBE, 0x81, 0x00,  // 0100 mov si, 81h       ; the command tail
      0x31, 0xC0,        // 0103 xor ax, ax        ; the number so far
      0xBB, 0x0A, 0x00,  // 0105 mov bx, 10
      0x8A, 0x0C,        // 0108 next: mov cl, [si]
      0x46,              // 010A inc si
      0x80, 0xF9, 0x0D,  // 010B cmp cl, 0Dh       ; the end of the tail
      0x74, 0x10,        // 010E je done
      0x80, 0xE9, 0x30,  // 0110 sub cl, '0'
      0x80, 0xF9, 0x09,  // 0113 cmp cl, 9
      0x77, 0xF0,        // 0116 ja next           ; not a digit
      0xF7, 0xE3,        // 0118 mul bx
      0x30, 0xED,        // 011A xor ch, ch
      0x01, 0xC8,        // 011C add ax, cx
      0xEB, 0xE8,        // 011E jmp next
      0xBB, 0xE8, 0x03,  // 0120 done: mov bx, 1000
      0xF7, 0xE3,        // 0123 mul bx            ; microseconds in DX:AX
      0x89, 0xD1,        // 0125 mov cx, dx
      0x89, 0xC2,        // 0127 mov dx, ax
      0xB4, 0x86,        // 0129 mov ah, 86h       ; BIOS wait CX:DX
      0xCD, 0x15,        // 012B int 15h
      0xB8, 0x00, 0x4C,  // 012D mov ax, 4C00h
      0xCD, 0x21,        // 0130 int 21h
  });
}

std::string KeysCom() {
  return Bytes({
      0xFC,                    // 0100 cld
      0xBF, 0x49, 0x01,        // 0101 mov di, buffer
      0xB3, 0x02,              // 0104 mov bl, 2          ; Enters to read
      0x30, 0xE4,              // 0106 read: xor ah, ah
      0xCD, 0x16,              // 0108 int 16h            ; AL character, AH scan code
      0xAA,                    // 010A stosb
      0x3C, 0x0D,              // 010B cmp al, 0Dh
      0x75, 0x04,              // 010D jne other
      0xFE, 0xCB,              // 010F dec bl
      0x74, 0x09,              // 0111 jz done
      0x08, 0xC0,              // 0113 other: or al, al
      0x75, 0xEF,              // 0115 jnz read
      0x88, 0xE0,              // 0117 mov al, ah         ; an extended key: its scan code
      0xAA,                    // 0119 stosb
      0xEB, 0xEA,              // 011A jmp read
      0xB4, 0x3C,              // 011C done: mov ah, 3Ch  ; create the file
      0x31, 0xC9,              // 011E xor cx, cx
      0xBA, 0x3D, 0x01,        // 0120 mov dx, name
      0xCD, 0x21,              // 0123 int 21h
      0x89, 0xC3,              // 0125 mov bx, ax
      0x89, 0xF9,              // 0127 mov cx, di
      0x81, 0xE9, 0x49, 0x01,  // 0129 sub cx, buffer
      0xBA, 0x49, 0x01,        // 012D mov dx, buffer
      0xB4, 0x40,              // 0130 mov ah, 40h        ; write
      0xCD, 0x21,              // 0132 int 21h
      0xB4, 0x3E,              // 0134 mov ah, 3Eh        ; close
      0xCD, 0x21,              // 0136 int 21h
      0xB8, 0x00, 0x4C,        // 0138 mov ax, 4C00h
      0xCD, 0x21,              // 013B int 21h
  }) + std::string("D:\\KEYS.TXT", 12);  // 013D name; the buffer follows at 0149
}

pid_t StartDosbox(const DosboxSetup& setup) {
  // Nothing but a text screen, the keyboard and the two drives.
  WriteFile(setup.work + "dosbox.conf",
            "[sdl]\noutput=surface\n"
            "[dosbox]\nmemsize=4\n"
            "[cpu]\ncore=normal\ncycles=fixed 10000\n"
            "[mixer]\nnosound=true\n"
            "[midi]\nmpu401=none\nmididevice=none\n"
            "[sblaster]\nsbtype=none\n"
            "[gus]\ngus=false\n"
            "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
            "[joystick]\njoysticktype=none\n"
            "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
            "[dos]\nxms=false\nems=false\numb=false\nkeyboardlayout=none\n"
            "[ipx]\nipx=false\n"
            "[autoexec]\n"
            "mount c \"" + setup.cDrive + "\"\n"
            "mount d \"" + setup.dDrive + "\"\n"
            "c:\n"
            "call d:\\" + setup.batch + "\n"
            "exit\n");
  std::vector<std::string> env = setup.env;
  for (const std::string& e : std::vector<std::string>{"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + setup.work}) {
    bool named = false;
    for (const std::string& given : setup.env) named |= given.substr(0, given.find('=')) == e.substr(0, e.find('='));
    if (!named) env.push_back(e);
  }
  return StartProgram({"dosbox", "-conf", setup.work + "dosbox.conf"}, env, DosboxLog(setup));
}

std::string DosboxLog(const DosboxSetup& setup) { return setup.work + "dosbox.log"; }

namespace {

bool OnPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    const size_t end = dirs.find(':', at) == std::string::npos ? dirs.size() : dirs.find(':', at);
    if (access((dirs.substr(at, end - at) + "/" + name).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// The last |count| lines of a log, for a reason.
std::string Tail(const std::string& text, size_t count) {
  size_t at = text.size();
  if (at > 0 && text[at - 1] == '\n') --at;
  for (size_t n = 0; n < count && at > 0; ++n) {
    const size_t newline = text.rfind('\n', at - 1);
    at = newline == std::string::npos ? 0 : newline;
  }
  return text.substr(at == 0 ? 0 : at + 1);
}

std::string FindHeadlessProblem() {
  if (!OnPath("dosbox")) return "no dosbox program on PATH (scripts/test.sh installs Debian's dosbox)";
  TempDir c, d, work;
  WriteFile(d.path + "PROBE.BAT", DosLines({"@ECHO OFF", "ECHO ok>D:\\PROBE.TXT"}));
  DosboxSetup setup{c.path, d.path, "PROBE.BAT", work.path, {}};
  int status = 0;
  const bool ended = WaitProgram(StartDosbox(setup), 60000, &status);
  if (ReadFile(d.path + "PROBE.TXT") == "ok\r\n") return "";
  const std::string how = !ended             ? "did not end within a minute"
                         : WIFEXITED(status) ? "ended with exit code " + std::to_string(WEXITSTATUS(status))
                                             : "was killed by signal " + std::to_string(WTERMSIG(status));
  return "DOSBox did not run a batch file headless (it " + how + "); its log ends:\n" +
         Tail(ReadFile(DosboxLog(setup)), 8);
}

}  // namespace

std::string DosboxHeadlessProblem() {
  static std::once_flag once;
  static std::string problem;
  std::call_once(once, [] { problem = FindHeadlessProblem(); });
  return problem;
}
