#include "platform/text_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder.h"
#include "platform/syscalls.h"

namespace {

// A file is written in pieces of at least this size.
constexpr size_t kFlushSize = 64 * 1024;

void Reset(TextWriter* w, std::string* text) {
  CloseTextWriter(w);
  w->fd = -1;
  w->owned = FileDescriptor();
  w->toFile = false;
  w->text = text ? text : &w->ownText;
  w->text->clear();
  w->spillAt = 0;
  w->spillDir = nullptr;
  w->spills = false;
  w->sum = nullptr;
  w->error = 0;
}

// The text in memory has grown past its bound: it moves to an unnamed file,
// in its directory, or outside the station for a directory that only
// pretends (a dry run may not be able to write the station).
void Spill(TextWriter* w) {
  const Folder* dir = w->spillDir;
  const bool outside = !dir || dir->preview;
  int fd = outside ? OpenScratchFile() : dir->fd < 0 ? -1 : OpenUnnamedFile(dir->fd);
  if (fd < 0) {
    w->error = !outside && dir->fd < 0 ? (dir->error ? dir->error : EBADF) : errno;
    return;
  }
  w->fd = fd;
  w->owned = FileDescriptor(fd);
  w->toFile = true;
  FlushTextWriter(w);
}

}  // namespace

TextWriter::~TextWriter() { CloseTextWriter(this); }

void FileTextWriter(int fd, bool owns, TextWriter* w, std::string* buffer) {
  Reset(w, buffer);
  w->fd = fd;
  if (owns) w->owned = FileDescriptor(fd);
  w->toFile = true;
  if (fd < 0) w->error = EBADF;
}

void MemoryTextWriter(std::string* memory, TextWriter* w) { Reset(w, memory); }

void SpillingTextWriter(std::string* memory, size_t spillAt, const Folder& dir, TextWriter* w) {
  Reset(w, memory);
  w->spillAt = spillAt;
  w->spillDir = &dir;
  w->spills = true;
}

void ScratchTextWriter(std::string* memory, size_t spillAt, TextWriter* w) {
  Reset(w, memory);
  w->spillAt = spillAt;
  w->spills = true;
}

void WriteText(TextWriter* w, std::string_view text) {
  if (w->error || !w->text) return;
  w->text->append(text);
  if (w->toFile) {
    if (w->text->size() >= kFlushSize) FlushTextWriter(w);
  } else if (w->spills && w->text->size() > w->spillAt) {
    Spill(w);
  }
}

void WriteTextLine(TextWriter* w, std::string_view text) {
  WriteText(w, text);
  WriteText(w, "\r\n");
}

bool FlushTextWriter(TextWriter* w) {
  if (!w->toFile) return w->error == 0;
  if (w->error) return false;
  if (w->fd < 0) {
    w->error = EBADF;
    return false;
  }
  if (!WriteAll(w->fd, w->text->data(), w->text->size())) {
    w->error = errno;
    w->text->clear();
    return false;
  }
  if (w->sum) AddToChecksum(w->sum, *w->text);
  w->text->clear();
  return true;
}

bool CloseTextWriter(TextWriter* w) {
  bool ok = true;
  if (w->toFile) {
    ok = FlushTextWriter(w);
    // A file of the writer's own: its close is checked too.
    if (w->owned >= 0 && close(ReleaseFile(&w->owned)) != 0 && ok) {
      w->error = errno;
      ok = false;
    }
  } else if (!w->text && w->error == 0) {
    w->error = EBADF;  // nothing written went anywhere
  }
  w->fd = -1;
  w->owned = FileDescriptor();
  w->toFile = false;
  w->text = nullptr;
  return ok && w->error == 0;
}
