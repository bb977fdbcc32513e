#include "platform/writers.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/identity.h"
#include "platform/syscalls.h"

namespace {

// Who may write the file looked for, and which file it is.
struct Wanted {
  dev_t device = 0;
  ino_t inode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  bool groupMayWrite = false;
  bool othersMayWrite = false;
};

bool IsNumber(const char* name) {
  if (*name == '\0') return false;
  for (; *name; ++name)
    if (*name < '0' || *name > '9') return false;
  return true;
}

// The first |max| bytes of the file |name| of the directory |dirFd|.
bool ReadSmallFile(int dirFd, const std::string& name, std::string* out, size_t max) {
  const int fd = OpenAtRetrying(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  out->resize(max);
  size_t got = 0;
  for (ssize_t n; got < max && (n = ReadSome(fd, out->data() + got, max - got)) > 0;)
    got += static_cast<size_t>(n);
  close(fd);
  out->resize(got);
  return true;
}

// The numbers of the line of |text| that starts with |label|.
std::vector<unsigned long> NumbersOfLine(const std::string& text, const char* label) {
  std::vector<unsigned long> numbers;
  const size_t length = std::strlen(label);
  size_t at = 0;
  while (at < text.size() && text.compare(at, length, label) != 0) {
    at = text.find('\n', at);
    if (at == std::string::npos) return numbers;
    ++at;
  }
  if (at >= text.size()) return numbers;
  const char* p = text.c_str() + at + length;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') break;
    char* end = nullptr;
    numbers.push_back(std::strtoul(p, &end, 10));
    p = end;
  }
  return numbers;
}

// The process /proc/|pid| has |group| among its groups (real, effective,
// saved, file system and supplementary).
bool InGroup(int procFd, const char* pid, gid_t group) {
  std::string status;
  if (!ReadSmallFile(procFd, std::string(pid) + "/status", &status, 16384)) return false;
  for (const char* label : {"Gid:", "Groups:"})
    for (unsigned long g : NumbersOfLine(status, label))
      if (g == group) return true;
  return false;
}

// The process /proc/|pid|, owned by |uid|, belongs to a user who may write
// the file.
bool MayWrite(int procFd, const char* pid, uid_t uid, const Wanted& w) {
  if (w.othersMayWrite || uid == w.owner || uid == 0) return true;
  return w.groupMayWrite && InGroup(procFd, pid, w.group);
}

// The descriptor |fd| of the process |pid| is open for writing: "flags:"
// of its /proc/PID/fdinfo, in octal.
bool OpenForWriting(int procFd, const char* pid, const char* fd) {
  std::string info;
  if (!ReadSmallFile(procFd, std::string(pid) + "/fdinfo/" + fd, &info, 4096)) return false;
  for (size_t at = 0; at < info.size();) {
    if (info.compare(at, 6, "flags:") == 0) {
      const unsigned long flags = std::strtoul(info.c_str() + at + 6, nullptr, 8);
      const unsigned long access = flags & O_ACCMODE;
      return access == O_WRONLY || access == O_RDWR;
    }
    at = info.find('\n', at);
    if (at == std::string::npos) break;
    ++at;
  }
  return false;
}

// The size of /proc/PID/fd is the number of the process's descriptors
// (since Linux 6.2; before, 0): where this process's own show, a process
// without any (a kernel thread) is passed over without a look inside.
bool DescriptorCountsShown(int procFd) {
  static const bool shown = [procFd] {
    struct stat st;
    return fstatat(procFd, "self/fd", &st, 0) == 0 && st.st_size > 0;
  }();
  return shown;
}

// The process /proc/|pid| has the file open for writing. Its descriptors
// that are open for reading only are passed over by the mode of their links
// alone, without a look at the file they lead to.
bool ProcessWrites(int procFd, const char* pid, const Wanted& w) {
  const std::string fds = std::string(pid) + "/fd";
  struct stat st;
  if (DescriptorCountsShown(procFd) && fstatat(procFd, fds.c_str(), &st, 0) == 0 && st.st_size == 0)
    return false;
  const int fdDir = OpenAtRetrying(procFd, fds.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fdDir < 0) return false;  // gone, or not this process's to see
  DIR* dir = fdopendir(fdDir);
  if (!dir) {
    close(fdDir);
    return false;
  }
  bool writes = false;
  while (!writes) {
    const dirent* e = readdir(dir);
    if (!e) break;
    if (!IsNumber(e->d_name)) continue;
    struct stat link, file;
    if (fstatat(fdDir, e->d_name, &link, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if ((link.st_mode & (S_IRUSR | S_IWUSR)) == S_IRUSR) continue;
    if (fstatat(fdDir, e->d_name, &file, 0) != 0 || file.st_dev != w.device ||
        file.st_ino != w.inode)
      continue;
    writes = OpenForWriting(procFd, pid, e->d_name);
  }
  closedir(dir);
  return writes;
}

struct SharedKind {
  unsigned long type;
  const char* name;
};
// The file systems that other machines may share (statfs's f_type): the
// network ones, and FUSE, which many of them are made with.
constexpr SharedKind kSharedKinds[] = {
    {0x6969, "nfs"},       {0xFF534D42, "cifs"}, {0xFE534D42, "smb2"},   {0x517B, "smb"},
    {0x5346414F, "afs"},   {0x6B414653, "afs"},  {0x00C36400, "ceph"},   {0x01021997, "9p"},
    {0x73757245, "coda"},  {0x0BD00BD0, "lustre"}, {0x564C, "ncp"},      {0x65735546, "fuse"},
};

// The watch of WatchForOpeners: the one inotify instance of the process,
// the watch on it and the file watched.
struct OpenerWatch {
  int inotifyFd = -1;
  int watch = -1;
  dev_t device = 0;
  ino_t inode = 0;
  bool opened = false;  // an open of the file was read from the queue
};
OpenerWatch gWatch;

// Reads the events waiting in the queue; an open of the watched file (or a
// queue that overflowed) is noted.
void ReadWatchEvents() {
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t n = read(gWatch.inotifyFd, events, sizeof events);
    if (n < 0 && errno == EINTR) continue;
    // A queue that cannot be read may have held an open: it counts as one.
    if (n < 0 && errno != EAGAIN) gWatch.opened = true;
    if (n <= 0) return;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event event;
      std::memcpy(&event, events + at, sizeof event);
      if ((event.mask & IN_Q_OVERFLOW) != 0 || (event.wd == gWatch.watch && (event.mask & IN_OPEN)))
        gWatch.opened = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
  }
}

void EndWatch() {
  if (gWatch.watch >= 0) inotify_rm_watch(gWatch.inotifyFd, gWatch.watch);
  gWatch.watch = -1;
  if (gWatch.inotifyFd >= 0) ReadWatchEvents();  // what the last watch left
  gWatch.opened = false;
}

}  // namespace

void WatchForOpeners(int fd) {
  EndWatch();
  struct stat st;
  if (fd < 0 || !StatOpenFile(fd, &st)) return;
  if (gWatch.inotifyFd < 0) gWatch.inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (gWatch.inotifyFd < 0) return;
  // The open file itself, whatever its name is now or becomes.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  gWatch.watch = inotify_add_watch(gWatch.inotifyFd, path.c_str(), IN_OPEN);
  gWatch.device = st.st_dev;
  gWatch.inode = st.st_ino;
}

bool OpenedSinceWatched(int fd) {
  struct stat st;
  const bool watched = gWatch.watch >= 0 && fd >= 0 && StatOpenFile(fd, &st) &&
                       st.st_dev == gWatch.device && st.st_ino == gWatch.inode;
  if (watched) ReadWatchEvents();
  const bool opened = !watched || gWatch.opened;
  EndWatch();
  return opened;
}

bool HeldOpenForWriting(int fd) {
  struct stat st;
  if (fd < 0 || !StatOpenFile(fd, &st)) return false;
  Wanted w;
  w.device = st.st_dev;
  w.inode = st.st_ino;
  w.owner = st.st_uid;
  w.group = st.st_gid;
  w.groupMayWrite = (st.st_mode & S_IWGRP) != 0;
  w.othersMayWrite = (st.st_mode & S_IWOTH) != 0;
  const int procFd = OpenRetrying("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (procFd < 0) return false;
  DIR* proc = fdopendir(procFd);
  if (!proc) {
    close(procFd);
    return false;
  }
  const uid_t me = WorkingUser();
  const std::string self = std::to_string(getpid());
  bool held = false;
  while (!held) {
    const dirent* e = readdir(proc);
    if (!e) break;
    if (!IsNumber(e->d_name) || self == e->d_name) continue;
    struct stat process;
    if (fstatat(procFd, e->d_name, &process, 0) != 0) continue;  // gone
    // Only root sees the descriptors of other users' processes.
    if (me != 0 && process.st_uid != me) continue;
    if (!MayWrite(procFd, e->d_name, process.st_uid, w)) continue;
    held = ProcessWrites(procFd, e->d_name, w);
  }
  closedir(proc);
  return held;
}

WriterSight LookAtWriterSight(const Folder& mail, std::string_view entry) {
  WriterSight sight;
  // A read lease on the message, or a write lease on a scratch file of this
  // process's own (which its own descriptor, open for writing, allows).
  FileDescriptor file;
  int error = 0, lease = F_RDLCK;
  if (entry.empty() || !OpenRegularIn(mail, entry, &file, &error)) {
    file = FileDescriptor(OpenAtRetrying(mail.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    lease = F_WRLCK;
  }
  if (file.fd >= 0) {
    if (fcntl(file.fd, F_SETLEASE, lease) == 0)
      fcntl(file.fd, F_SETLEASE, F_UNLCK);
    else if (errno != EAGAIN)  // another process has it open: leases work
      sight.leaseError = errno;
  }
  FileDescriptor own(OpenRetrying("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  sight.ownProcesses = own.fd >= 0;
  if (sight.ownProcesses && WorkingUser() == 0 && getpid() != 1) {
    FileDescriptor first(OpenRetrying("/proc/1/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    sight.otherUsersProcesses = first.fd >= 0;
  }
  struct statfs fs;
  if (mail.fd >= 0 && fstatfs(mail.fd, &fs) == 0)
    for (const SharedKind& kind : kSharedKinds)
      if ((static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul) == kind.type)
        sight.sharedFileSystem = kind.name;
  return sight;
}

bool OtherUsersMayWrite(const FileFacts& facts) {
  if (facts.owner != WorkingUser() || (facts.permissions & S_IWOTH) != 0) return true;
  if ((facts.permissions & S_IWGRP) == 0) return false;
  if (facts.group != WorkingGroup()) return true;
  const group* g = getgrgid(facts.group);
  if (!g) return false;
  const std::string me = RunningUserName();
  for (char** member = g->gr_mem; member && *member; ++member)
    if (me != *member) return true;
  return false;
}
