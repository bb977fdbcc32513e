#include "platform/watched_file.h"

bool MustReadAgain(const DirHandle& dir, const std::string& name, const WatchedFile& w,
                   bool* again, int* error) {
  *again = true;
  if (!w.known) return true;
  struct stat st;
  const bool there = StatIn(dir, w.exists ? w.entry : name, &st, error);
  if (!there && !IsMissingFile(*error)) return false;
  *again = there != w.exists || (there && !(StampOf(st) == w.stamp));
  return true;
}

bool OpenWatchedFile(const DirHandle& dir, const std::string& name, WatchedFile* w,
                     FileDescriptor* file, off_t* size, int* error) {
  *w = WatchedFile();
  *size = 0;
  struct stat st;
  if (!OpenRegularIn(dir, name, file, error, &w->entry, &st)) {
    if (!IsMissingFile(*error)) return false;
    w->known = true;
    return true;
  }
  w->known = w->exists = true;
  w->stamp = StampOf(st);
  *size = st.st_size;
  return true;
}
