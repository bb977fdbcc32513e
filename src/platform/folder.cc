/*
 * Finds, opens, lists and changes directory entries relative to open directory descriptors.
 * OpenFolder resolves a path once and fills a Folder with its descriptor, guard and creation mask;
 * the functions that take a Folder then work on names below that descriptor. Opening a file for
 * reading ends in KeepGuardedFile, which applies the guard's rule to the open file rather than to
 * its name. A Folder that failed to open keeps its errno, and operations on it report that code,
 * or EBADF when none was recorded. The path functions at the end apply the same name matching one
 * component at a time.
 */
#include "platform/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "pc/letter_case.h"
#include "platform/identity.h"
#include "platform/syscalls.h"

namespace {

// O_NONBLOCK makes opening a FIFO without a writer return at once, and O_NOCTTY keeps a terminal
// from becoming the controlling one. The kind of the file is checked only after the open.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Calls |each| with the name of every entry of the folder |dirFd| (its
// own listing, so the descriptor's position is never touched). False, with
// the errno in |error|, when it cannot be listed.
template <typename F>
bool ForEachEntry(int dirFd, int* error, F each) {
  int fd = OpenAtRetrying(dirFd, ".", kDirectoryFlags);
  DIR* d = fd < 0 ? nullptr : fdopendir(fd);
  // Either call may have failed, and errno is saved before close can change it. fdopendir takes
  // over the descriptor only on success, so on its failure fd still has to be closed here;
  // otherwise closedir does it.
  if (!d) {
    *error = errno;
    if (fd >= 0) close(fd);
    return false;
  }
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared on every round because the callback may have left a value in it.
    errno = 0;
    dirent* e = readdir(d);
    if (!e) break;
    each(std::string_view(e->d_name));
  }
  const int readError = errno;
  closedir(d);
  if (readError != 0) {
    *error = readError;
    return false;
  }
  return true;
}

// The first entry of |dirFd| in byte order that matches |name| folded.
bool FindFolded(int dirFd, std::string_view name, std::string* entry, bool* exists, int* error) {
  // The whole listing is searched for the smallest match, so the result does not depend on the
  // order readdir gives. With "Mail" and "MAIL" on disk, "mail" finds "MAIL", as 'A' (65) sorts
  // before 'a' (97).
  bool found = false;
  std::string best;
  if (!ForEachEntry(dirFd, error, [&](std::string_view candidate) {
        if (SameFolded(candidate, name) && (!found || candidate < best)) {
          best = std::string(candidate);
          found = true;
        }
      }))
    return false;
  *exists = found;
  *entry = found ? best : std::string(name);
  return true;
}

// The lookup of one component in the folder |dirFd|.
bool FindIn(int dirFd, std::string_view name, std::string* entry, bool* exists, int* error) {
  *entry = std::string(name);
  *exists = false;
  struct stat st;
  // A match as written ends the lookup without a listing. The link itself is looked at, so a link
  // to nothing still counts as an entry.
  if (fstatat(dirFd, entry->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    *exists = true;
    return true;
  }
  if (name.empty() || name == "." || name == "..") return true;
  if (errno == ENOTDIR) return true;  // no directory: nothing is in it
  // A name too long for the system is no entry's, in any letter case.
  if (errno == ENAMETOOLONG) return true;
  // Only ENOENT proves that the exact name is absent and makes the folded search worthwhile. After
  // another error, such as EACCES, the answer is unknown and must not pass for "not there".
  if (errno != ENOENT) {
    *error = errno;
    return false;
  }
  return FindFolded(dirFd, name, entry, exists, error);
}

// The flags that open a file of a folder of |g| for reading.
int ReadFlagsIn(const DirGuard& g) { return kReadFlags | (g.othersMayWrite ? O_NOFOLLOW : 0); }

// |fd|, opened in a folder of |g| with ReadFlagsIn (or the failure of
// that open), when it is a regular file that the rule of DirGuard lets be
// read. Otherwise -1 with the reason in |error| (|fd| is closed then).
int KeepGuardedFile(int fd, const DirGuard& g, int* error, struct stat* st) {
  // With O_NOFOLLOW a name of one component fails so only when it is a link.
  if (fd < 0 && errno == ELOOP && g.othersMayWrite) {
    *error = kErrorSymbolicLink;
    return -1;
  }
  fd = KeepRegularFile(fd, error, st);
  // In a folder of user 1000 that others may write, a file of root's with two links is refused.
  // The same file with one link, or a file of user 1000's with two, passes.
  if (fd >= 0 && g.othersMayWrite && st->st_nlink > 1 && st->st_uid != g.owner) {
    close(fd);
    *error = kErrorForeignLink;
    return -1;
  }
  return fd;
}

// A size of 0 asks only for the attribute's length. A folder without the attribute, or a file
// system without ACLs, gives -1 and so false.
bool HasDefaultAcl(int dirFd) {
  return dirFd >= 0 && fgetxattr(dirFd, "system.posix_acl_default", nullptr, 0) > 0;
}

// "" and "./" become ".", "/" stays, and "MAIL/" becomes "MAIL".
std::string Shown(const std::string& resolved) {
  if (resolved.empty() || resolved == "./") return ".";
  if (resolved == "/") return resolved;
  return resolved.back() == '/' ? resolved.substr(0, resolved.size() - 1) : resolved;
}

}  // namespace

DirGuard GuardOf(int dirFd) {
  DirGuard g;
  struct stat st;
  // The early return keeps the defaults of DirGuard, the strict case: links are not followed.
  if (dirFd < 0 || !StatOpenFile(dirFd, &st)) return g;
  g.owner = st.st_uid;
  // A folder of the working user's with mode 0755 gives false; with 0775 it gives true. One owned
  // by a third user gives true whatever its mode, since an owner can change the mode.
  g.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
                     (st.st_uid != WorkingUser() && st.st_uid != 0);
  return g;
}

Folder::~Folder() { CloseFolder(this); }

// Closing first lets a Folder be used again, but it also resets preview, changes and watch, so
// these must be set after the open.
bool OpenFolder(const std::string& path, Folder* d) {
  CloseFolder(d);
  std::string resolved;
  int error = 0;
  if (!ResolvePath(path, &resolved, &error)) {
    d->shown = Shown(path);
    d->error = error;
    return false;
  }
  d->shown = Shown(resolved);
  // umask can be read only by setting it. The mask of the whole process is 0 until the next line
  // puts it back, so the two calls must stay together.
  d->creationMask = umask(0);
  umask(d->creationMask);
  d->fd = FileDescriptor(OpenRetrying(resolved.empty() ? "." : resolved.c_str(), kDirectoryFlags));
  // errno is taken before the ACL and guard lookups, whose system calls may overwrite it.
  d->error = d->fd < 0 ? errno : 0;
  d->defaultAcl = HasDefaultAcl(d->fd);
  d->guard = GuardOf(d->fd);
  return d->fd >= 0;
}

// |d| must not be |parent|, as it is closed first. Only the creation mask is carried over;
// preview, changes and watch start from their defaults.
bool OpenSubfolder(const Folder& parent, std::string_view name, Folder* d) {
  CloseFolder(d);
  std::string entry(name);
  bool exists = false;
  int error = 0;
  // Below "." the subfolder "A" is shown as "A", below "/" as "/A", and below "MAIL" as "MAIL/A".
  const std::string prefix = parent.shown == "." ? "" : parent.shown == "/" ? "/" : parent.shown + "/";
  if (parent.fd < 0) {
    d->error = parent.error;
  } else if (!FindIn(parent.fd, name, &entry, &exists, &error)) {
    d->error = error;
  } else {
    // A name that was not found is opened as written all the same; the open then fails and
    // supplies the ENOENT for |d->error|.
    d->fd = FileDescriptor(OpenAtRetrying(
        parent.fd, entry.c_str(), kDirectoryFlags | (parent.guard.othersMayWrite ? O_NOFOLLOW : 0)));
    d->error = d->fd < 0 ? errno : 0;
    d->defaultAcl = HasDefaultAcl(d->fd);
    d->guard = GuardOf(d->fd);
  }
  d->shown = prefix + entry;
  d->creationMask = parent.creationMask;
  return d->fd >= 0;
}

// |shown| and |creationMask| keep their old values until a later open replaces them.
void CloseFolder(Folder* d) {
  d->fd = FileDescriptor();
  d->error = 0;
  d->preview = false;
  d->defaultAcl = false;
  d->guard = DirGuard();
  d->changes = nullptr;
  d->watch = -1;
}

bool FindEntry(const Folder& d, std::string_view name, std::string* entry, bool* exists,
               int* error) {
  if (d.fd < 0) {
    *entry = std::string(name);
    *exists = false;
    // A missing folder is treated as an empty one, so the lookup succeeds with |exists| false.
    // OpenRegularIn differs: there the same folder makes the call fail with its ENOENT.
    if (IsMissingFile(d.error)) return true;
    *error = d.error ? d.error : EBADF;
    return false;
  }
  return FindIn(d.fd, name, entry, exists, error);
}

bool OpenRegularIn(const Folder& d, std::string_view name, FileDescriptor* file, int* error,
                   std::string* entry, FileFacts* facts) {
  CloseFile(&file->fd);
  std::string found(name);
  if (d.fd < 0) {
    *error = d.error ? d.error : EBADF;
    if (entry) *entry = found;
    return false;
  }
  // The name as written first: the common case costs one open.
  const int flags = ReadFlagsIn(d.guard);
  int fd = OpenAtRetrying(d.fd, found.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    bool exists = false;
    if (!FindIn(d.fd, name, &found, &exists, error)) return false;
    // An entry of the name as written that cannot be opened (a link to
    // nothing) is the file all the same: it is not there.
    fd = exists && found != name ? OpenAtRetrying(d.fd, found.c_str(), flags) : -1;
    // No open has just failed here, and the listing may have changed errno, so the code that
    // KeepGuardedFile reports is set by hand.
    if (fd < 0 && !exists) errno = ENOENT;
    // Where links are followed and "news" is a link to nothing, asking for "news" ends in ENOENT
    // even if "NEWS" is a regular file: the exact name wins.
    if (fd < 0 && found == name) errno = ENOENT;
  }
  if (entry) *entry = found;
  struct stat st;
  file->fd = KeepGuardedFile(fd, d.guard, error, &st);
  if (file->fd >= 0 && facts) *facts = FactsOf(st);
  return file->fd >= 0;
}

bool StatIn(const Folder& d, std::string_view name, FileFacts* facts, int* error) {
  if (d.fd < 0) {
    *error = d.error ? d.error : EBADF;
    return false;
  }
  struct stat st;
  const int flags = d.guard.othersMayWrite ? AT_SYMLINK_NOFOLLOW : 0;
  if (fstatat(d.fd, std::string(name).c_str(), &st, flags) == 0) {
    *facts = FactsOf(st);
    return true;
  }
  *error = errno;
  return false;
}

bool IsRegularEntry(const Folder& d, std::string_view name, bool* regular, int* error) {
  if (d.fd < 0) {
    *error = d.error ? d.error : EBADF;
    return false;
  }
  struct stat st;
  if (fstatat(d.fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    *error = errno;
    return false;
  }
  *regular = S_ISREG(st.st_mode);
  return true;
}

bool ReadFilePrefix(const Folder& d, std::string_view name, size_t max, std::string* out,
                    int* error, std::string* entry) {
  out->clear();
  FileDescriptor file;
  return OpenRegularIn(d, name, &file, error, entry) && ReadFileBounded(file.fd, max, out, error);
}

// The name is taken as written, with no folded lookup, so "news" can be created beside "NEWS". A
// caller that wants the existing entry has to call FindEntry first.
bool CreateAppendFileIn(const Folder& d, std::string_view name, mode_t mode,
                        FileDescriptor* file, int* error) {
  CloseFile(&file->fd);
  if (d.fd < 0) {
    *error = d.error ? d.error : EBADF;
    return false;
  }
  file->fd = OpenAtRetrying(d.fd, std::string(name).c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (file->fd >= 0) return true;
  *error = errno;
  return false;
}

// Neither this nor RenameEntry looks at |d.preview|, so a caller must check it beforehand.
bool RemoveEntry(const Folder& d, const std::string& entry, int* error) {
  if (d.fd >= 0 && (unlinkat(d.fd, entry.c_str(), 0) == 0 || IsMissingFile(errno))) return true;
  *error = d.fd < 0 ? (d.error ? d.error : EBADF) : errno;
  return false;
}

// renameat replaces an existing |to| in one step. The new name is sure to survive a crash only
// after FlushFolder.
bool RenameEntry(const Folder& d, const std::string& from, const std::string& to, int* error) {
  if (d.fd >= 0 && renameat(d.fd, from.c_str(), d.fd, to.c_str()) == 0) return true;
  *error = d.fd < 0 ? (d.error ? d.error : EBADF) : errno;
  return false;
}

bool FlushFolder(const Folder& d, int* error) {
  if (d.fd >= 0 && FlushToDisk(d.fd)) return true;
  *error = d.fd < 0 ? (d.error ? d.error : EBADF) : errno;
  return false;
}

bool ReadFilePrefix(const std::string& path, size_t max, std::string* out, int* error) {
  out->clear();
  FileDescriptor file;
  return OpenRegularFile(path, &file, error) && ReadFileBounded(file.fd, max, out, error);
}

bool MayCreateIn(const Folder& d, int* error) {
  if (MayCreateIn(d.fd)) return true;
  *error = d.fd < 0 ? (d.error ? d.error : EBADF) : errno;
  return false;
}

bool MayRead(const Folder& d, std::string_view name, int* error) {
  if (MayRead(d.fd, std::string(name).c_str())) return true;
  *error = d.fd < 0 ? (d.error ? d.error : EBADF) : errno;
  return false;
}

bool ListEntries(const Folder& d, std::vector<std::string>* names, int* error) {
  names->clear();
  if (d.fd < 0) {
    *error = d.error ? d.error : EBADF;
    return false;
  }
  // When the listing fails partway, |names| holds the entries read so far, so it is complete only
  // if this returns true.
  return ForEachEntry(d.fd, error, [&](std::string_view entry) {
    if (entry != "." && entry != "..") names->emplace_back(entry);
  });
}

bool RemoveFilesNamed(const Folder& d, std::string_view name) {
  if (d.fd < 0 || d.preview) return false;
  // Names are gathered before the first removal, because it is unspecified how a listing behaves
  // while entries vanish from it.
  std::vector<std::string> doomed;
  int error = 0;
  ForEachEntry(d.fd, &error, [&](std::string_view entry) {
    if (SameFolded(entry, name)) doomed.emplace_back(entry);
  });
  bool removed = false;
  for (const std::string& entry : doomed) {
    struct stat st;
    // unlinkat stands to the left of the || so that it runs for each match; the other way round,
    // the first success would stop later removals.
    if (fstatat(d.fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
      removed = unlinkat(d.fd, entry.c_str(), 0) == 0 || removed;
  }
  return removed;
}

std::string AbsoluteFolder(const std::string& dir) {
  std::string resolved;
  int error = 0;
  if (!ResolvePath(dir, &resolved, &error)) resolved = dir;
  if (resolved.empty()) resolved.push_back('.');
  std::string out;
  if (char* real = realpath(resolved.c_str(), nullptr)) {
    out = real;
    free(real);
  } else if (resolved[0] == '/') {
    out = resolved;
  } else {
    // From /home/op, a missing "MAIL" gives "/home/op/MAIL/": realpath fails for it, so the path
    // is joined by hand.
    char here[PATH_MAX];
    out = getcwd(here, sizeof here) ? std::string(here) + "/" + resolved : resolved;
  }
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

std::string PathAsFound(const std::string& path) {
  std::string resolved;
  int error = 0;
  if (!ResolvePath(path, &resolved, &error)) resolved = path;
  while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
  const size_t slash = resolved.rfind('/');
  // The last component is split off and never passed to realpath, so a link there is reported
  // under its own name while links in the folders before it are followed.
  std::string base = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  std::string dir = slash == std::string::npos ? "" : resolved.substr(0, slash + 1);
  // The path is a directory as a whole, such as "." or "/", and goes through AbsoluteFolder
  // undivided.
  if (base == "." || base.empty()) {
    dir = resolved;
    base.clear();
  }
  std::string absolute = AbsoluteFolder(dir) + base;
  if (base.empty() && absolute.size() > 1) absolute.pop_back();  // no "/" after a directory
  char here[PATH_MAX];
  if (!getcwd(here, sizeof here)) return absolute;
  const std::string cwd = here;
  if (absolute == cwd) return ".";
  // The slash at the end keeps "/home/op2/x" from passing as a path below "/home/op". From
  // /home/op, "/home/op/MAIL/x" becomes "MAIL/x".
  const std::string prefix = cwd == "/" ? cwd : cwd + "/";
  if (absolute.starts_with(prefix)) return absolute.substr(prefix.size());
  return absolute;
}

bool ResolvePath(const std::string& path, std::string* resolved, int* error) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::string out(absolute ? 1 : 0, '/');
  size_t start = absolute ? 1 : 0;
  std::string entry;
  bool exists = false;
  // The <= gives a path that ends in "/" one last, empty component, which is copied as it is:
  // "mail/" becomes "MAIL/" when that is the entry. An empty path makes one round and stays empty.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    const std::string name =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const std::string dir = out.empty() ? "." : out;
    if (!name.empty() && name != "." && name != "..") {
      struct stat st;
      // |out| already holds the components as found, so each lookup starts in the real folder.
      if (lstat((out + name).c_str(), &st) == 0) {
        entry = name;
      } else if (errno == ENOENT) {
        int dirFd = OpenRetrying(dir.c_str(), kDirectoryFlags);
        if (dirFd < 0 && !IsMissingFile(errno)) {
          *error = errno;
          return false;
        }
        // |exists| is not needed: without a match FindFolded leaves the name as written in
        // |entry|. If the folder itself is missing, the next line does the same, and so do the
        // rounds after it.
        const bool ok = dirFd < 0 || FindFolded(dirFd, name, &entry, &exists, error);
        if (dirFd < 0) entry = name;
        if (dirFd >= 0) close(dirFd);
        if (!ok) return false;
      } else if (errno == ENOTDIR || errno == ENAMETOOLONG) {
        entry = name;  // nothing is there by that name
      } else {
        *error = errno;
        return false;
      }
    } else {
      entry = name;
    }
    out += entry;
    if (slash == std::string::npos) break;
    out += '/';
    start = slash + 1;
  }
  *resolved = std::move(out);
  return true;
}

bool FileExists(const std::string& path, bool* exists, int* error) {
  std::string resolved;
  if (!ResolvePath(path, &resolved, error)) return false;
  struct stat st;
  *exists = lstat(resolved.c_str(), &st) == 0;
  if (!*exists && !IsMissingFile(errno)) {
    *error = errno;
    return false;
  }
  return true;
}

bool OpenRegularFile(const std::string& path, FileDescriptor* file, int* error, FileFacts* facts) {
  CloseFile(&file->fd);
  std::string resolved;
  if (!ResolvePath(path, &resolved, error)) return false;
  // The file is opened in its folder, which is looked at for the rule
  // (O_PATH: a folder that may only be searched is one too).
  const size_t slash = resolved.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : resolved.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  FileDescriptor holder(OpenRetrying(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (holder.fd < 0) {
    *error = errno;
    return false;
  }
  // The guard is read from the same open descriptor that the file is opened through, so both
  // concern one folder even if its path is renamed in between.
  const DirGuard guard = GuardOf(holder.fd);
  struct stat st;
  // Opening "." yields the folder itself, which KeepRegularFile then refuses as not regular.
  const char* name = base.empty() ? "." : base.c_str();  // a path that ends in "/"
  file->fd = KeepGuardedFile(OpenAtRetrying(holder.fd, name, ReadFlagsIn(guard)), guard, error, &st);
  if (file->fd >= 0 && facts) *facts = FactsOf(st);
  return file->fd >= 0;
}
