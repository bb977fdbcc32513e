// Rewriting files so that nothing is ever lost.
//
// A replace puts new text in place of a file of a Directory: a temporary
// file beside it is created exclusively, written whole with every write
// checked, flushed to disk and closed, and only then renamed over the file,
// under the name the file was found by; then the directory is flushed. At
// every moment the file holds either its old or its new text. A failure at
// any step before the rename leaves the file as it was and removes the
// temporary file.
//
// A TextStore holds text between two passes over a message: in memory up to
// a bound, in an unnamed scratch file beyond it (OpenUnnamedFile).
#ifndef PENMARK_PLATFORM_REPLACE_H_
#define PENMARK_PLATFORM_REPLACE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/directory.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"

// Text up to this size is kept in memory; beyond it, in a scratch file.
constexpr size_t kTextKeptInMemory = 1 << 20;

struct TextStore {
  std::string memory;  // the text while it fits; kept for the next use
  int fd = -1;         // the scratch file once the text outgrew |memory|
  TextWriter out;      // writes the text until FinishTextStore
  bool finished = false;
  TextStore() = default;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;
  ~TextStore();
};

// Empties |s| for new text that moves to a scratch file in |dir| past
// |bound| bytes (outside the station, in a directory that only pretends).
void BeginTextStore(TextStore* s, const Directory& dir, size_t bound = kTextKeptInMemory);
// Ends the writing; false, with the reason, when a write or the scratch
// file failed.
bool FinishTextStore(TextStore* s, std::string* err);
// A reader of the finished text from its start.
void ReadTextStore(const TextStore& s, TextReader* r);
// Closes a scratch file; the memory is kept for the next use.
void ClearTextStore(TextStore* s);

struct FileReplace {
  const Directory* dir = nullptr;
  std::string tempName;    // the temporary file, as created
  std::string targetName;  // the file it replaces, as found
  TextWriter out;          // writes the new text
  bool created = false;    // the temporary file exists and is ours
  bool ready = false;      // written, flushed to disk and closed
  mode_t mode = 0;         // the permission bits it was given
  // When |dir| only pretends (Directory::preview): the new text goes to an
  // unnamed scratch file outside the station (OpenScratchFile), kept open
  // for reading until the replace is abandoned.
  int previewFd = -1;
  FileReplace() = default;
  FileReplace(const FileReplace&) = delete;
  FileReplace& operator=(const FileReplace&) = delete;
  ~FileReplace();  // removes a temporary file that was never renamed
};

// Creates |tempName| in |dir| exclusively, to hold the new text of
// |targetName|, which names the file as it was found. The name is taken as
// written: a directory of thousands of messages is not searched for every
// temporary file, and RemoveFilesNamed clears other letter cases before a
// run starts. The new file gets the permission bits of the file it
// replaces (|targetMode| when the caller knows them, -1 for a target that
// is not there, or looked at when null), with |requiredMode| added; writes
// go through |buffer| when given.
bool BeginFileReplace(const Directory& dir, std::string_view tempName, std::string_view targetName,
                      FileReplace* r, std::string* err, mode_t requiredMode = 0,
                      const int* targetMode = nullptr, std::string* buffer = nullptr);
// Writes out what is buffered, flushes the file to disk and closes it. On any
// failure the temporary file is removed and the reason is in |err|.
bool FinishFileReplace(FileReplace* r, std::string* err);
// Renames the finished temporary file over the target and flushes the
// directory. On failure the temporary file is removed.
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

// Appends every byte of the finished text of |s| to |r|'s new text.
bool CopyTextStoreInto(const TextStore& s, FileReplace* r, std::string* err);

#endif  // PENMARK_PLATFORM_REPLACE_H_
