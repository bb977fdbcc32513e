// Rewriting files so that nothing is ever lost.
//
// A replace puts new text in place of a file of a Folder: a temporary
// file beside it is created exclusively, written whole with every write
// checked, flushed to disk, and only then renamed over the file, under the
// name the file was found by; then the directory is flushed. At every moment
// the file holds either its old or its new text. A failure at any step
// before the rename leaves the file as it was and removes the temporary file.
//
// The new file keeps what the old one had (FileKeep): its owner and group,
// its permission bits without set-user-ID and set-group-ID, and its extended
// attributes (POSIX ACLs among them), so the host can still read and write
// its mail after a run of another user, root included. A run that cannot
// give the new file the old one's owner and group replaces nothing.
//
// The file may be checked right before the rename: when another file stands
// at its name, its size or times changed since it was read, or another
// process has it open for writing (the host is writing it), it is not
// replaced. While the check and the rename run, a read lease on the old file
// keeps any other process from opening it for writing, and the rename
// exchanges the two files, so that a writer that came in between is found
// and the old file is put back before it writes: the host's writes are never
// lost to a file that no longer has a name. (Where the file system has no
// leases, the open files in /proc stand in for them, and a watch on the old
// file tells of a writer that came during the swap: platform/writers. Where
// it has no exchange, the rename itself is the window left.)
//
// A TextStore holds text between two passes over a message: in memory up to
// a bound, in an unnamed scratch file beyond it (OpenUnnamedFile).
#ifndef PENMARK_PLATFORM_REPLACE_H_
#define PENMARK_PLATFORM_REPLACE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/folder.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"

// Where the old file of a replace goes when a host wrote into it and into
// the new one at once: never removed by a run.
constexpr char kRescueName[] = "PENMARK.OLD";

// Text up to this size is kept in memory; beyond it, in a scratch file.
constexpr size_t kTextKeptInMemory = 1 << 20;

struct TextStore {
  std::string memory;   // the text while it fits; kept for the next use
  FileDescriptor file;  // the scratch file once the text outgrew |memory|
  TextWriter out;       // writes the text until FinishTextStore
  bool finished = false;
  TextStore() = default;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;
  ~TextStore();
};

// Empties |s| for new text that moves to a scratch file in |dir| past
// |bound| bytes (outside the station, in a directory that only pretends).
void BeginTextStore(TextStore* s, const Folder& dir, size_t bound = kTextKeptInMemory);
// Ends the writing; false, with the errno in |error|, when a write or the
// scratch file failed.
bool FinishTextStore(TextStore* s, int* error);
// A reader of the finished text from its start.
void ReadTextStore(const TextStore& s, TextReader* r);
// Closes a scratch file; the memory is kept for the next use.
void ClearTextStore(TextStore* s);

// What a new file takes over from the file it replaces.
struct FileKeep {
  bool exists = false;  // false: there is none, and the new file gets what new files get
  unsigned mode = 0;      // the permission bits (07777)
  UserId owner = 0;
  GroupId group = 0;
  // The extended attributes, name and value.
  std::vector<std::pair<std::string, std::string>> attributes;
};

// What a replace of the open file |fd|, of status |st|, keeps. False, with
// the errno in |error|, when its attributes cannot be read.
bool ReadFileKeep(int fd, const FileFacts& facts, FileKeep* keep, int* error);

// What must still hold of the target of a replace when its new text takes
// its place: it is the file that was read, with that size and those times,
// and nobody has it open for writing.
struct TargetCheck {
  FileStamp expected;  // the target as it was read
  int readFd = -1;     // the target, open for reading (for its lease); not owned
};

struct FileReplace {
  const Folder* dir = nullptr;
  std::string tempName;    // the temporary file, as created
  std::string targetName;  // the file it replaces, as found
  TextWriter out;          // writes the new text
  unsigned mode = 0;       // the permission bits the new file was given
  int error = 0;           // the code of the last failure
  bool dirFlushFailed = false;  // |error| is that of flushing |dir| after the rename
  // How far the replace has come: read and changed by the replace alone.
  struct Progress {
    // The temporary file, open until it is renamed; when |dir| only pretends
    // (Folder::preview), an unnamed scratch file outside the station
    // (OpenScratchFile) that holds the new text, open until it is abandoned.
    FileDescriptor temp;
    bool created = false;  // the temporary file exists and is ours
    bool ready = false;    // written and flushed to disk
    Checksum sum;          // of every byte of the new text
    // The new file as it was written (WrittenStamp), to tell whether a host
    // wrote into it while it had the target's name: a file a host wrote
    // into is never removed.
    bool writtenKnown = false;
    FileStamp written;
    // The commit's check, and after a swap the old file waiting at the
    // temporary name for a last look once the folder is flushed, under the
    // lease when one is held.
    TargetCheck check;
    bool oldAtTemp = false;
    bool leaseHeld = false;
  } progress;
  FileReplace() = default;
  FileReplace(const FileReplace&) = delete;
  FileReplace& operator=(const FileReplace&) = delete;
  ~FileReplace();  // removes a temporary file that was never renamed
};

// Creates |tempName| in |dir| exclusively, to hold the new text of
// |targetName|, which names the file as it was found. The name is taken as
// written: a directory of thousands of messages is not searched for every
// temporary file, and RemoveFilesNamed clears other letter cases before a
// run starts. The new file takes over |keep| (null: the target is looked at
// by its name), with |requiredMode| added to its bits; writes go through
// |buffer| when given. A target of another owner, when this process cannot
// give a file away (it is not root), fails with kErrorNotOwner; a group it
// cannot give, with kErrorNotGroup.
// A failure leaves its reason in |r->error|, as every call below does.
bool BeginFileReplace(const Folder& dir, std::string_view tempName, std::string_view targetName,
                      FileReplace* r, unsigned requiredMode = 0, const FileKeep* keep = nullptr,
                      std::string* buffer = nullptr);
// Writes out what is buffered and flushes the file to disk. On any failure
// the temporary file is removed.
bool FinishFileReplace(FileReplace* r);
// The device, inode and size of the finished temporary file, which tell it
// apart once it has its new name (kept in |r| too), and the checksum of its
// bytes, which tells a copy of it. False, with the errno in |error|.
bool WrittenStamp(FileReplace* r, FileStamp* stamp, uint64_t* checksum, int* error);
// The new text's file, open for reading at offsets (in a dry run the
// scratch file that holds it), until the replace is committed or abandoned.
int NewTextFile(const FileReplace& r);
// Renames the finished temporary file over the target and flushes the
// folder. On failure the temporary file is removed, |r->error| (and
// |dirFlushFailed|) tells what failed, and |renamed| (when given) whether
// the target holds its new text all the same: only the flush failed. With
// |check|, the rename only happens while it holds (the lease, the look and
// the swap above); a target that changed fails with kErrorChanged (with
// kErrorGone when, before the rename, no file or another had its name): before the rename,
// or after it, when a writer came for the old file before the flush was
// done (the two are then swapped back, so that the writer writes into the
// message). Neither file goes once a host wrote into it: a new file that a
// host wrote into while it had the target's name keeps the name (the
// target holds its new text, and what the host added); when the host wrote
// into both, the new one keeps the name and the old one is kept as
// kRescueName beside it, and the replace fails with kErrorTwoWriters.
bool CommitFileReplace(FileReplace* r, const TargetCheck* check = nullptr, bool* renamed = nullptr);
// Removes the temporary file if it is still there.
void AbandonFileReplace(FileReplace* r);

// Appends every byte of the finished text of |s| to |r|'s new text.
bool CopyTextStoreInto(const TextStore& s, FileReplace* r);

#endif  // PENMARK_PLATFORM_REPLACE_H_
