/*
 * Decides whether a file must be read again, by the folder's watch first and otherwise by one stat
 * against the stamp that OpenWatchedFile stored. MustReadAgain only answers; OpenWatchedFile
 * starts the record afresh.
 */
#include "platform/watched_file.h"

#include "platform/change_watch.h"

namespace {

// The generation of |dir|'s watch now (0: not watched).
uint64_t Generation(const Folder& dir) { return dir.changes ? dir.changes->now : 0; }

}  // namespace

bool KnownUnchanged(const Folder& dir, const std::string& name, const WatchedFile& w) {
  // A file that is there without its own watch could change unseen, so it gets the stat; a missing
  // one needs only its name.
  if (!dir.changes || (w.exists && w.watch < 0)) return false;
  return UnchangedSince(*dir.changes, dir.watch, w.exists ? w.entry : name, w.exists ? w.watch : -1,
                        w.lookedAt);
}

bool MustReadAgain(const Folder& dir, const std::string& name, WatchedFile* w, bool* again,
                   int* error) {
  *again = true;
  if (!w->known) return true;
  if (KnownUnchanged(dir, name, *w)) {
    *again = false;
    w->lookedAt = Generation(dir);
    return true;
  }
  FileFacts facts;
  const bool there = StatIn(dir, w->exists ? w->entry : name, &facts, error);
  // Missing is an answer, not a failure: a file gone since gives true with |again| set.
  if (!there && !IsMissingFile(*error)) return false;
  *again = there != w->exists || (there && !(facts.stamp == w->stamp));
  if (!*again) w->lookedAt = Generation(dir);
  return true;
}

bool OpenWatchedFile(const Folder& dir, const std::string& name, WatchedFile* w,
                     FileDescriptor* file, int64_t* size, int* error) {
  *w = WatchedFile();
  *size = 0;
  w->lookedAt = Generation(dir);
  FileFacts facts;
  if (!OpenRegularIn(dir, name, file, error, &w->entry, &facts)) {
    if (!IsMissingFile(*error)) return false;
    w->known = true;
    return true;
  }
  w->known = w->exists = true;
  w->stamp = facts.stamp;
  *size = facts.stamp.size;
  // What a symbolic link points to may change where no watch sees it.
  bool regular = false;
  // Kept apart from |error|: a failed look only leaves |watch| at -1.
  int lookError = 0;
  if (dir.changes && IsRegularEntry(dir, w->entry, &regular, &lookError) && regular)
    w->watch = WatchFile(dir.changes, *file);
  return true;
}
