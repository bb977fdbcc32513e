#include "platform/watched_file.h"

bool MustReadAgain(const Folder& dir, const std::string& name, const WatchedFile& w,
                   bool* again, int* error) {
  *again = true;
  if (!w.known) return true;
  FileFacts facts;
  const bool there = StatIn(dir, w.exists ? w.entry : name, &facts, error);
  if (!there && !IsMissingFile(*error)) return false;
  *again = there != w.exists || (there && !(facts.stamp == w.stamp));
  return true;
}

bool OpenWatchedFile(const Folder& dir, const std::string& name, WatchedFile* w,
                     FileDescriptor* file, int64_t* size, int* error) {
  *w = WatchedFile();
  *size = 0;
  FileFacts facts;
  if (!OpenRegularIn(dir, name, file, error, &w->entry, &facts)) {
    if (!IsMissingFile(*error)) return false;
    w->known = true;
    return true;
  }
  w->known = w->exists = true;
  w->stamp = facts.stamp;
  *size = facts.stamp.size;
  return true;
}
