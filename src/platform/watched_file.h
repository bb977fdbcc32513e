// A file that a run reads once and looks at again before each use, with one
// stat, to read it again only when it changed: the templates and PENMARK.ORI.
// In a folder whose changes are watched (ChangeWatch), the look is left out
// while nothing was told of the file's name or of the file itself.
#ifndef PENMARK_PLATFORM_WATCHED_FILE_H_
#define PENMARK_PLATFORM_WATCHED_FILE_H_

#include <cstdint>
#include <string>

#include "platform/folder.h"

struct WatchedFile {
  bool known = false;   // read since it last changed, or known not to be there
  bool exists = false;
  std::string entry;    // the name it was found by
  FileStamp stamp;      // the file as it was read
  // The generation of the folder's watch in which it was last looked at (0:
  // never while watched), and the watch of the file itself (-1: none, so
  // the file is looked at before each use).
  uint64_t lookedAt = 0;
  int watch = -1;
};

// Whether |w|, the file |name| of |dir|, is known unchanged without a look:
// its folder is watched, changes were taken since it was last looked at,
// and nothing was told of its name or (a file that is there, with a watch
// of its own) of the file.
bool KnownUnchanged(const Folder& dir, const std::string& name, const WatchedFile& w);

// Whether |w|, the file |name| of |dir|, must be read again: it was never
// read, or it came, went or changed since. False, with the errno in
// |error|, when it cannot be looked at.
bool MustReadAgain(const Folder& dir, const std::string& name, WatchedFile* w, bool* again,
                   int* error);

// Opens |name| of |dir| to read it anew into |file| (OpenRegularIn); |w|
// takes the name it was found by and its stamp, |size| its size. A file
// that is not there is known as not there: true, with |file| closed. False,
// with the errno in |error|, when it is there but cannot be opened.
bool OpenWatchedFile(const Folder& dir, const std::string& name, WatchedFile* w,
                     FileDescriptor* file, int64_t* size, int* error);

#endif  // PENMARK_PLATFORM_WATCHED_FILE_H_
