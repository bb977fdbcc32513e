// What changed in a run's folders, as the system tells it the moment it
// happens, so that a file that was read (a template, PENMARK.ORI) is not
// looked at again before each use while nothing happened at its name or to
// the file itself.
//
// The system tells through one descriptor: the folders are watched for
// names that come, go, are renamed or written, and each file that was read
// for writes and changes of its own (through any of its names). Changes are
// taken once for each message; a change taken is a generation, and a file
// looked at in one generation is trusted in a later one only when nothing
// was told of its name or of it in between. Only on file systems whose
// every change goes through this system (ext2/3/4, XFS, Btrfs, tmpfs,
// F2FS); a file that is a symbolic link is never trusted (what it points
// to may change elsewhere); and once the system may have lost a change (its
// queue overflowed, a watched folder went, it could not be read), nothing
// is trusted any more and every file is looked at before each use, as
// without a watch.
#ifndef PENMARK_PLATFORM_CHANGE_WATCH_H_
#define PENMARK_PLATFORM_CHANGE_WATCH_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

struct Folder;

struct ChangeWatch {
  FileDescriptor fd;    // closed: nothing is watched
  bool broken = false;  // a change may have gone untold: nothing is trusted
  uint64_t now = 1;     // the generation of the changes taken last
  std::vector<int> folders;  // the watches of folders (the others are files')
  // The last change told at a name of a watched folder (|name| as told;
  // names are matched with their letters folded), or to a watched file
  // (|name| empty).
  struct Change {
    int watch = -1;
    std::string name;
    uint64_t at = 0;
  };
  std::vector<Change> changes;
  ChangeWatch() = default;
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;
};

// Starts the watch. Where the system has none, |w| stays closed and every
// file is looked at as before.
void StartChangeWatch(ChangeWatch* w);
// Watches the names of |folder| from now on (its |changes| and |watch| are
// set), when it lies on a file system that tells every change.
void WatchFolder(ChangeWatch* w, Folder* folder);
// Watches the open file |fd| itself: its watch, or -1 when it cannot be
// watched (it is then never trusted).
int WatchFile(ChangeWatch* w, int fd);
// Takes what the system told since the last time, as a new generation.
void TakeChanges(ChangeWatch* w);
// Whether nothing was told of the name |name| of the watched folder
// |folderWatch|, nor of the file |fileWatch| when it is one (>= 0), since
// generation |since|, and changes were taken since then.
bool UnchangedSince(const ChangeWatch& w, int folderWatch, std::string_view name, int fileWatch,
                    uint64_t since);

#endif  // PENMARK_PLATFORM_CHANGE_WATCH_H_
