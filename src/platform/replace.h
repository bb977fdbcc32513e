// Rewriting files so that nothing is ever lost.
//
// Scratch files hold text between two passes over a message. They have no
// name in any directory (O_TMPFILE, or a name removed right after its
// exclusive creation where the file system has no O_TMPFILE), so neither the
// host nor a later run can ever take one for a message, and they vanish with
// the process however it ends.
//
// A replace puts new text in place of a file: a temporary file beside it is
// created exclusively, written whole with every write checked, flushed to
// disk and closed, and only then renamed over the file, under the name the
// file was found by; then the directory is flushed. At every moment the file
// holds either its old or its new text. A failure at any step before the
// rename leaves the file as it was and removes the temporary file.
#ifndef PENMARK_PLATFORM_REPLACE_H_
#define PENMARK_PLATFORM_REPLACE_H_

#include <sys/types.h>

#include <string>

#include "platform/files.h"

struct ScratchFile {
  int fd = -1;     // the unnamed file, open for reading and writing
  TextWriter out;  // writes to it until FinishScratchFile
  ScratchFile() = default;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();
};

// Creates an empty scratch file in |dir| ("" is the current directory).
bool CreateScratchFile(const std::string& dir, ScratchFile* s, std::string* err);
// The way CreateScratchFile takes where O_TMPFILE is missing: |name| in |dir|
// is created exclusively and removed at once.
bool CreateScratchFileByName(const std::string& dir, const std::string& name, ScratchFile* s,
                             std::string* err);
// Hands every byte written to the file; false, with the reason, when a write failed.
bool FinishScratchFile(ScratchFile* s, std::string* err);
// A reader of the finished scratch text from its start.
bool ReadScratchFile(const ScratchFile& s, TextReader* r, std::string* err);
void DiscardScratchFile(ScratchFile* s);

struct FileReplace {
  std::string tempPath;    // the temporary file, as created
  std::string targetPath;  // the file it replaces
  TextWriter out;          // writes the new text
  bool created = false;    // the temporary file exists and is ours
  bool ready = false;      // written, flushed to disk and closed
  FileReplace() = default;
  FileReplace(const FileReplace&) = delete;
  FileReplace& operator=(const FileReplace&) = delete;
  ~FileReplace();  // removes a temporary file that was never renamed
};

// Creates |tempPath| exclusively, to hold the new text of |targetPath|,
// which names the file as it was found. The name is taken as written: a
// directory of thousands of messages is not searched for every temporary
// file, and RemoveFilesNamed clears other letter cases before a run starts.
// The new file gets the permission bits of the file it replaces, with
// |requiredMode| added.
bool BeginFileReplace(const std::string& tempPath, const std::string& targetPath,
                      FileReplace* r, std::string* err, mode_t requiredMode = 0);
// Writes out what is buffered, flushes the file to disk and closes it. On any
// failure the temporary file is removed and the reason is in |err|.
bool FinishFileReplace(FileReplace* r, std::string* err);
// Renames the finished temporary file over the target and flushes the
// target's directory. On failure the temporary file is removed.
bool CommitFileReplace(FileReplace* r, std::string* err);
// Renames two finished replaces back to back, |first| then |second|, with
// the stop signals held off across both renames; then flushes their
// directories. Either may be null; one that is not finished fails. When the
// first rename fails the second is abandoned. True when both renames and
// every flush succeeded; otherwise |err| tells the first failure (naming the
// second's file or the directory when the failure is theirs), and
// |firstRenamed| whether |first| holds its new text all the same.
bool CommitFileReplacePair(FileReplace* first, FileReplace* second, bool* firstRenamed,
                           std::string* err);
// Removes the temporary file if it is still there.
void AbandonFileReplace(FileReplace* r);

// Appends every byte of the finished scratch text to |r|'s new text.
bool CopyScratchInto(const ScratchFile& s, FileReplace* r, std::string* err);

// Removes every entry of |dir| (not a directory) whose name equals |name|
// with the letters a-z and A-Z folded.
void RemoveFilesNamed(const std::string& dir, const std::string& name);

#endif  // PENMARK_PLATFORM_REPLACE_H_
