#include "platform/record_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/folder.h"
#include "platform/syscalls.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;

void Adopt(int fd, size_t recordSize, RecordReader* r) {
  r->fd = FileDescriptor(fd);
  r->error = 0;
  r->recordSize = recordSize;
  // A whole number of records per read.
  r->buf.resize(recordSize * (kBufferSize / recordSize + 1));
  r->pos = r->len = 0;
  r->ended = false;
  r->offset = 0;
  r->changed = false;
  r->witness.clear();
  r->witnessAt = 0;
}

// Where the last record handed out starts in the file.
uint64_t LastRecordOffset(const RecordReader& r) {
  return r.offset - (r.len - r.pos) - r.recordSize;
}

// Keeps the last record handed out, if any, as the witness of what was read.
void TakeWitness(RecordReader* r) {
  if (r->pos < r->recordSize) return;
  const unsigned char* last = r->buf.data() + r->pos - r->recordSize;
  r->witness.assign(last, last + r->recordSize);
  r->witnessAt = LastRecordOffset(*r);
}

// The witness still stands where it was read. False with the errno in
// |r->error| when it cannot be read.
bool WitnessStands(RecordReader* r, bool* stands) {
  std::vector<unsigned char> now(r->recordSize);
  const ssize_t n = ReadSome(r->fd, reinterpret_cast<char*>(now.data()), now.size(),
                             static_cast<off_t>(r->witnessAt));
  if (n < 0) {
    r->error = errno;
    return false;
  }
  *stands = static_cast<size_t>(n) == now.size() && now == r->witness;
  return true;
}

bool MovedSince(RecordReader* r, const FileStamp& now) {
  const FileStamp seen = r->seen;
  const bool same = now.size == seen.size && now.modifiedNs == seen.modifiedNs &&
                    now.changedNs == seen.changedNs;
  r->seen = now;
  if (same || r->witness.empty()) return false;
  if (now.size < seen.size) return true;
  bool stands = true;
  return !WitnessStands(r, &stands) || !stands;
}

// Fills the buffer behind what is left of it, until it holds a whole record
// or the file ends; a file changed in place gives nothing more.
void Fill(RecordReader* r) {
  if (r->ended || r->fd < 0 || r->changed) return;
  TakeWitness(r);
  // Keep a partial record and read on until the buffer is full or the file ends.
  const size_t keep = r->len - r->pos;
  std::memmove(r->buf.data(), r->buf.data() + r->pos, keep);
  r->pos = 0;
  r->len = keep;
  while (r->len < r->buf.size()) {
    ssize_t n = ReadSome(r->fd, reinterpret_cast<char*>(r->buf.data() + r->len),
                         r->buf.size() - r->len, static_cast<off_t>(r->offset));
    if (n <= 0) {
      if (n < 0) r->error = errno;
      r->ended = true;
      break;
    }
    r->len += static_cast<size_t>(n);
    r->offset += static_cast<uint64_t>(n);
    if (r->len - r->pos >= r->recordSize) break;
  }
  // What was read follows what came before only if the host did not move
  // the records meanwhile.
  struct stat st;
  if (r->error == 0 && !r->witness.empty() && StatOpenFile(r->fd, &st) &&
      MovedSince(r, StampOf(st))) {
    r->changed = true;
    r->pos = r->len = 0;
  }
}

}  // namespace

RecordReader::~RecordReader() { CloseRecordReader(this); }

bool OpenRecordReader(const Folder& dir, std::string_view name, size_t recordSize,
                      RecordReader* r, int* error) {
  CloseRecordReader(r);
  FileFacts facts;
  FileDescriptor file;
  if (!OpenRegularIn(dir, name, &file, error, &r->entry, &facts)) return false;
  Adopt(ReleaseFile(&file), recordSize, r);
  r->stamp = r->seen = facts.stamp;
  return true;
}

bool OpenRecordReader(const std::string& path, size_t recordSize, RecordReader* r, int* error) {
  CloseRecordReader(r);
  FileDescriptor file;
  if (!OpenRegularFile(path, &file, error)) return false;
  Adopt(ReleaseFile(&file), recordSize, r);
  return true;
}

const unsigned char* NextRecord(RecordReader* r) {
  if (r->len - r->pos < r->recordSize) {
    Fill(r);
    if (r->len - r->pos < r->recordSize) return nullptr;
  }
  const unsigned char* record = r->buf.data() + r->pos;
  r->pos += r->recordSize;
  return record;
}

bool ReadRecord(RecordReader* r, unsigned char* record) {
  const unsigned char* next = NextRecord(r);
  if (!next) return false;
  std::memcpy(record, next, r->recordSize);
  return true;
}

bool NoRecordAfter(RecordReader* r) {
  if (r->len - r->pos >= r->recordSize) return false;
  struct stat st;
  if (r->fd < 0 || !StatOpenFile(r->fd, &st)) return true;
  const uint64_t next = LastRecordOffset(*r) + 2 * r->recordSize;
  return static_cast<uint64_t>(st.st_size) < next;
}

bool RereadLastRecord(RecordReader* r, bool* gone) {
  *gone = false;
  if (r->pos < r->recordSize || r->fd < 0) return false;
  const uint64_t start = LastRecordOffset(*r);
  unsigned char* record = r->buf.data() + r->pos - r->recordSize;
  const ssize_t n = ReadSome(r->fd, reinterpret_cast<char*>(record), r->recordSize,
                             static_cast<off_t>(start));
  if (n < 0) {
    r->error = errno;
    return false;
  }
  *gone = static_cast<size_t>(n) < r->recordSize;
  return !*gone;
}

void ResumeRecordReader(RecordReader* r) {
  if (r->fd >= 0 && r->error == 0) r->ended = false;
}

bool MovedInPlace(RecordReader* r, const FileStamp& now) {
  if (r->changed) return true;
  TakeWitness(r);
  const FileStamp before = r->seen;
  r->changed = MovedSince(r, now);
  // Changed, while the last record handed out still stands: the records
  // read ahead of it may have moved since; they are read again.
  if (!r->changed && !(now == before)) {
    r->offset -= r->len - r->pos;
    r->len = r->pos;
    if (r->error == 0) r->ended = false;
  }
  return r->changed;
}

void CloseRecordReader(RecordReader* r) {
  r->fd = FileDescriptor();
  r->pos = r->len = 0;
  r->ended = true;
}
