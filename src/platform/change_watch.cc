#include "platform/change_watch.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "pc/letter_case.h"
#include "platform/folder.h"

namespace {

// The file systems on which every change of a file goes through this
// system, so that it tells of each: not those of a network, of a process
// (FUSE) or of layers (overlayfs), whose files may change beneath it.
bool TellsEveryChange(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // XFS
    case 0x9123683EUL:  // Btrfs
    case 0x01021994UL:  // tmpfs
    case 0xF2F52010UL:  // F2FS
      return true;
    default:
      return false;
  }
}

// A watch of what the open descriptor |fd| is: by its name in /proc, so
// that it is the folder or file that was opened, not whatever has its name
// now.
int AddWatch(const ChangeWatch& w, int fd, uint32_t mask) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  for (;;) {
    const int watch = inotify_add_watch(w.fd, path.c_str(), mask);
    if (watch >= 0 || errno != EINTR) return watch;
  }
}

void Note(ChangeWatch* w, int watch, std::string_view name) {
  for (ChangeWatch::Change& c : w->changes)
    if (c.watch == watch && SameFolded(c.name, name)) {
      c.at = w->now;
      return;
    }
  w->changes.push_back({watch, std::string(name), w->now});
}

bool IsFolderWatch(const ChangeWatch& w, int watch) {
  return std::find(w.folders.begin(), w.folders.end(), watch) != w.folders.end();
}

// One event of the system: its change noted, or the watch broken when
// changes may have been lost.
void TakeEvent(ChangeWatch* w, const struct inotify_event& e) {
  if (e.mask & (IN_Q_OVERFLOW | IN_UNMOUNT)) w->broken = true;
  // A folder no longer watched (it went) tells nothing more; a file's
  // watch ends when the file goes, which is a change of it.
  if ((e.mask & IN_IGNORED) && IsFolderWatch(*w, e.wd)) w->broken = true;
  if (w->broken) return;
  Note(w, e.wd, e.len ? std::string_view(e.name, strnlen(e.name, e.len)) : std::string_view());
}

constexpr uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
    IN_DELETE_SELF | IN_ONLYDIR;
constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF;

}  // namespace

void StartChangeWatch(ChangeWatch* w) {
  w->fd = FileDescriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
}

void WatchFolder(ChangeWatch* w, Folder* folder) {
  if (w->fd < 0 || folder->fd < 0 || !TellsEveryChange(folder->fd)) return;
  const int watch = AddWatch(*w, folder->fd, kFolderEvents);
  if (watch < 0) return;
  w->folders.push_back(watch);
  folder->changes = w;
  folder->watch = watch;
}

int WatchFile(ChangeWatch* w, int fd) {
  // A file mounted over its name may lie on a file system that tells less.
  if (w->fd < 0 || w->broken || fd < 0 || !TellsEveryChange(fd)) return -1;
  return AddWatch(*w, fd, kFileEvents);
}

void TakeChanges(ChangeWatch* w) {
  if (w->fd < 0 || w->broken) return;
  ++w->now;
  alignas(struct inotify_event) char buf[64 * 1024];
  constexpr size_t kLargestEvent = sizeof(struct inotify_event) + NAME_MAX + 1;
  for (;;) {
    const ssize_t n = read(w->fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) w->broken = true;
      return;
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
      TakeEvent(w, *e);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
    }
    // Room was left for more: the queue was empty when it was read.
    if (static_cast<size_t>(n) + kLargestEvent <= sizeof buf) return;
  }
}

bool UnchangedSince(const ChangeWatch& w, int folderWatch, std::string_view name, int fileWatch,
                    uint64_t since) {
  if (w.fd < 0 || w.broken || folderWatch < 0 || since == 0 || w.now <= since) return false;
  for (const ChangeWatch::Change& c : w.changes) {
    if (c.at <= since) continue;
    if (c.watch == folderWatch && SameFolded(c.name, name)) return false;
    if (fileWatch >= 0 && c.watch == fileWatch && c.name.empty()) return false;
  }
  return true;
}
