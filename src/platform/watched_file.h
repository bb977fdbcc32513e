// A file that a run reads once and looks at again before each use, with one
// stat, to read it again only when it changed: the templates and PENMARK.ORI.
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
};

// Whether |w|, the file |name| of |dir|, must be read again: it was never
// read, or it came, went or changed since. False, with the errno in
// |error|, when it cannot be looked at.
bool MustReadAgain(const Folder& dir, const std::string& name, const WatchedFile& w,
                   bool* again, int* error);

// Opens |name| of |dir| to read it anew into |file| (OpenRegularIn); |w|
// takes the name it was found by and its stamp, |size| its size. A file
// that is not there is known as not there: true, with |file| closed. False,
// with the errno in |error|, when it is there but cannot be opened.
bool OpenWatchedFile(const Folder& dir, const std::string& name, WatchedFile* w,
                     FileDescriptor* file, int64_t* size, int* error);

#endif  // PENMARK_PLATFORM_WATCHED_FILE_H_
