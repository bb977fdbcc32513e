// Reading a file of fixed-size records front to back, a buffer at a time. A
// trailing fragment shorter than a record is not a record.
#ifndef PENMARK_PLATFORM_RECORD_READER_H_
#define PENMARK_PLATFORM_RECORD_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder.h"

struct RecordReader {
  FileDescriptor fd;
  size_t recordSize = 0;
  std::vector<unsigned char> buf;
  size_t pos = 0;
  size_t len = 0;
  bool ended = false;
  int error = 0;  // errno of a failed read, or 0
  uint64_t offset = 0;  // where the next read of the file starts
  std::string entry;  // the name the file was found by
  FileStamp stamp;    // the file when it was opened
  // A host that rewrites the file in place (it compacts it: later records
  // move down) must not make the reader pass over records unseen. The file
  // is looked at after each read past the first (and when the reader's
  // user asks, MovedInPlace): when it got shorter, or its size or times
  // changed and the last record handed out no longer stands where it was
  // read, the records that follow cannot be trusted to follow it: |changed|
  // is set and no more records come.
  bool changed = false;
  FileStamp seen;                      // the file when it was last looked at
  std::vector<unsigned char> witness;  // the last record handed out, as read
  uint64_t witnessAt = 0;              // where it was read
  RecordReader() = default;
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;
  ~RecordReader();
};

// Opens the file |name| of |dir| (OpenRegularIn); the reason in |error| on failure.
bool OpenRecordReader(const Folder& dir, std::string_view name, size_t recordSize,
                      RecordReader* r, int* error);
// The same for a whole path.
bool OpenRecordReader(const std::string& path, size_t recordSize, RecordReader* r, int* error);
// The next whole record, in the reader's buffer until the next call; null at
// the end of the records or on a failed read (|r->error| tells which).
const unsigned char* NextRecord(RecordReader* r);
// Copies the next whole record into |record|; false where NextRecord gives null.
bool ReadRecord(RecordReader* r, unsigned char* record);
// No whole record follows the last one handed out in the file as it is now
// (its size is looked at when the buffer holds none).
bool NoRecordAfter(RecordReader* r);
// Reads the last record handed out again from the file, into the buffer
// where NextRecord put it: false, with the errno in |r->error| or with
// |*gone| set when the file no longer reaches to its end.
bool RereadLastRecord(RecordReader* r, bool* gone);
// After the end of the records: reading goes on from there, for records the
// host has added since.
void ResumeRecordReader(RecordReader* r);
// Whether the file, now looked at as |now| (the same file), changed in place
// since it was last looked at (see |changed|, which this sets). A file that
// changed elsewhere has the records read ahead read again from it.
bool MovedInPlace(RecordReader* r, const FileStamp& now);
void CloseRecordReader(RecordReader* r);

#endif  // PENMARK_PLATFORM_RECORD_READER_H_
