// The program's folders and the names in them, found as DOS finds them,
// without regard to letter case: an entry whose name matches byte for byte
// wins; otherwise the first (in byte order) whose name matches with a-z and
// A-Z folded; otherwise the name as written, which is the name a new file
// gets.
//
// A Folder is looked up once and kept open; the files in it are then
// opened relative to it, the name as written first and the folded lookup
// only when that finds nothing.
#ifndef PENMARK_PLATFORM_FOLDER_H_
#define PENMARK_PLATFORM_FOLDER_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "platform/file.h"

struct ChangeWatch;

// Whether users other than the one this process works as may write a
// folder: its group or others may (the group's bits stand for an ACL's
// named users and groups too), or it belongs to another user than this one
// or root. In such a folder no symbolic link is followed (the last
// component of a name is opened with O_NOFOLLOW, and looked at without
// following), and a file of more than one link is opened only when it is
// the folder owner's: a host user who owns MAIL/ could otherwise let a
// run started by root read a file of root's through a link, and put its
// text into MAIL/ or a dry run's output. Files that are refused so are
// kErrorSymbolicLink and kErrorForeignLink, judged on the open file.
struct DirGuard {
  bool othersMayWrite = true;  // until the folder is looked at
  UserId owner = 0;
};
// What the open folder |dirFd| is for that rule (othersMayWrite when it
// cannot be looked at).
DirGuard GuardOf(int dirFd);

struct Folder {
  std::string shown;  // the folder as found, for messages ("." for the current one)
  FileDescriptor fd;
  DirGuard guard;
  // Why it could not be opened; every lookup in it fails with this. A
  // folder that is not there (ENOENT, ENOTDIR) holds nothing.
  int error = 0;
  unsigned creationMask = 022;  // the process's umask, which new files in it get
  bool defaultAcl = false;    // it has a default ACL, which new files in it get instead
  // Changes in it are only pretended (a dry run): a replace keeps its new
  // text in memory and renames nothing, nothing is removed.
  bool preview = false;
  // What tells of changes of its names, and its watch there (WatchFolder);
  // none: its files are looked at before each use.
  ChangeWatch* changes = nullptr;
  int watch = -1;
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();
};

// Opens |path| ("" is the current folder), each of its components looked
// up by the rule above. False, with the reason in |d->error|, when it could
// not be opened.
bool OpenFolder(const std::string& path, Folder* d);
// Opens the folder |name| of |parent| (a symbolic link there only when
// the rule of DirGuard lets |parent|'s links be followed: ELOOP otherwise).
bool OpenSubfolder(const Folder& parent, std::string_view name, Folder* d);
void CloseFolder(Folder* d);

// The entry of |d| that |name| names, by the rule above, and whether it is
// there (an entry of any kind). False, with the errno in |error|, when |d|
// could not be looked at.
bool FindEntry(const Folder& d, std::string_view name, std::string* entry, bool* exists,
               int* error);

// Opens the file |name| of |d| for reading into |file|, without ever
// waiting: a FIFO, a device or a folder is refused with kErrorNotRegular,
// a link by the rule of DirGuard with its own error.
// False on failure, with the reason in |error| (ENOENT when it is not
// there). |entry| gets the name it was found by, |facts| what it is.
bool OpenRegularIn(const Folder& d, std::string_view name, FileDescriptor* file, int* error,
                   std::string* entry = nullptr, FileFacts* facts = nullptr);

// The file |name| of |d| as written (a link followed, unless the rule of
// DirGuard forbids it: the link itself then). False, with the errno in
// |error|, when it cannot be looked at (ENOENT: not there).
bool StatIn(const Folder& d, std::string_view name, FileFacts* facts, int* error);
// Whether the entry |name| of |d| is itself a regular file (a link to one
// is not). False, with the errno in |error|, when it cannot be looked at.
bool IsRegularEntry(const Folder& d, std::string_view name, bool* regular, int* error);

// Reads at most |max| bytes from the start of the file |name| of |d|
// (OpenRegularIn; the name it was found by in |entry|). False, with the
// reason in |error|, when it cannot be opened or a read fails.
bool ReadFilePrefix(const Folder& d, std::string_view name, size_t max, std::string* out,
                    int* error, std::string* entry = nullptr);
// Creates the file |name| of |d|, which must not be there yet (a link is
// not followed), open for appending, with the permission bits |mode|. False,
// with the errno in |error|.
bool CreateAppendFileIn(const Folder& d, std::string_view name, unsigned mode,
                        FileDescriptor* file, int* error);
// Removes the entry |entry| of |d| (one that is not there is gone already),
// renames |from| to |to| in |d|, and flushes |d|'s entries to disk. False,
// with the errno in |error|.
bool RemoveEntry(const Folder& d, const std::string& entry, int* error);
bool RenameEntry(const Folder& d, const std::string& from, const std::string& to, int* error);
bool FlushFolder(const Folder& d, int* error);
// The same for a whole path.
bool ReadFilePrefix(const std::string& path, size_t max, std::string* out, int* error);

// The user this process works as (with its groups) may create entries in
// |d|, or read its entry |name|. False, with the code in |error|, otherwise.
bool MayCreateIn(const Folder& d, int* error);
bool MayRead(const Folder& d, std::string_view name, int* error);

// The names of the entries of |d| (but "." and ".."), in no order. False,
// with the errno in |error|, when it cannot be read.
bool ListEntries(const Folder& d, std::vector<std::string>* names, int* error);

// Removes every entry of |d| (but folders) whose name equals |name| with
// the letters folded; true when one was removed.
bool RemoveFilesNamed(const Folder& d, std::string_view name);

// The same rule for a whole path, component by component, from the current
// folder: |path| with each component replaced by the entry it names.
// False, with the errno in |error|, when a folder on the way could not be
// looked at (a missing folder is no error: the rest is taken as written).
bool ResolvePath(const std::string& path, std::string* resolved, int* error);
// The folder |dir| ("" for the current one) as an absolute path ending
// in "/", for telling the operator where a file was looked for: with links
// and letter case resolved where it exists, else as written from the
// current folder.
std::string AbsoluteFolder(const std::string& dir);
// |path| as an operator finds it on disk, for a report that an editor can
// jump from: its components as found (letter case resolved, links in the
// folders followed), relative to the current folder when it lies
// below it ("." for the current folder itself), else absolute.
std::string PathAsFound(const std::string& path);
// Whether the resolved |path| names an entry of any kind.
bool FileExists(const std::string& path, bool* exists, int* error);
// OpenRegularIn for a whole path, the rule of DirGuard from the folder
// that holds the file (what the file is in |facts|, when given).
bool OpenRegularFile(const std::string& path, FileDescriptor* file, int* error,
                     FileFacts* facts = nullptr);

#endif  // PENMARK_PLATFORM_FOLDER_H_
