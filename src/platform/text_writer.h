// Writing DOS text files: lines end with CR LF. A writer writes to a file
// through a buffer, or to memory, where past a bound the text may move on
// into an unnamed file of its own. The first failure is remembered in
// |error| and later writes are dropped; a writer that never had a
// descriptor fails at its first flush or its close.
#ifndef PENMARK_PLATFORM_TEXT_WRITER_H_
#define PENMARK_PLATFORM_TEXT_WRITER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "core/checksum.h"
#include "platform/file.h"

struct Folder;

struct TextWriter {
  int fd = -1;            // the file written, when the bytes go to one
  FileDescriptor owned;   // |fd| when the writer owns it (closed with it)
  bool toFile = false;           // the bytes go to |fd|
  std::string* text = nullptr;   // in memory: the whole text; to a file: what is not written yet
  std::string ownText;
  size_t spillAt = 0;            // in memory: past this many bytes the text goes to a file
  const Folder* spillDir = nullptr;  // made in this directory (or outside every station)
  bool spills = false;
  // When set, every byte that goes to the file is added to it.
  Checksum* sum = nullptr;
  int error = 0;
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();
};

// Writes to |fd|, which the writer owns when |owns|, through |buffer| (its
// own buffer when null).
void FileTextWriter(int fd, bool owns, TextWriter* w, std::string* buffer = nullptr);
// Writes to an open descriptor, which the writer then owns.
inline void AdoptTextWriter(int fd, TextWriter* w) { FileTextWriter(fd, true, w); }
// Writes to |memory| (emptied first).
void MemoryTextWriter(std::string* memory, TextWriter* w);
// Writes to |memory| (emptied first) until it holds more than |spillAt|
// bytes; then everything goes to an unnamed file made in |dir| (outside the
// station, OpenScratchFile, when |dir| only pretends) instead, and |memory|
// becomes its buffer.
void SpillingTextWriter(std::string* memory, size_t spillAt, const Folder& dir, TextWriter* w);
// The same, the unnamed file made outside every station (OpenScratchFile).
void ScratchTextWriter(std::string* memory, size_t spillAt, TextWriter* w);

void WriteText(TextWriter* w, std::string_view text);
// |text| followed by CR LF.
void WriteTextLine(TextWriter* w, std::string_view text);
// Hands the buffered bytes to the file. False (with |error| set) on failure.
bool FlushTextWriter(TextWriter* w);
// Flushes and closes a file the writer owns; false when any write, the
// flush or the close failed.
bool CloseTextWriter(TextWriter* w);

#endif  // PENMARK_PLATFORM_TEXT_WRITER_H_
