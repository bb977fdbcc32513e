// File services with the conventions of the host's DOS files.
//
// Names: every path is resolved one component at a time, as DOS ignores
// letter case: an entry whose name matches byte for byte wins; otherwise the
// first (in byte order) whose name matches with a-z and A-Z folded; otherwise
// the name as written, which is the name a new file gets.
//
// Text files: CR ends a line and an LF right after it belongs to that end; an
// LF alone is an ordinary byte; Ctrl-Z (26) or the physical end ends the text;
// a line is read into at most 255 bytes and the rest of a longer line is
// skipped. Lines are written with CR LF. A failed read ends the text.
#ifndef PENMARK_PLATFORM_FILES_H_
#define PENMARK_PLATFORM_FILES_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t kMaxLine = 255;
constexpr size_t kMaxMessageLine = 65535;
constexpr char kCtrlZ = 26;

// Errors of the program's own, beside the errno values of the system. The
// first two are faults of a message's text, the third of a file's kind:
// trying again finds them again.
constexpr int kErrorLineTooLong = -1001;
constexpr int kErrorTextAfterCtrlZ = -1002;
constexpr int kErrorNotRegular = -1003;

// |error| says that the file is not there at all (ENOENT, ENOTDIR).
bool IsMissingFile(int error);
// |error| is one of the program's own above: the same on every try.
bool IsLastingFault(int error);

// |c| with a-z made upper case; every other byte stays as it is.
char FoldLetter(char c);
// True when |a| and |b| are equal with the letters a-z and A-Z folded.
bool SameFolded(std::string_view a, std::string_view b);

// |path| with each component replaced by the entry it names on disk. False,
// with the errno in |error|, when a directory on the way could not be
// looked at (a missing directory is no error: the rest is taken as written).
bool ResolvePath(const std::string& path, std::string* resolved, int* error);

// Whether the resolved |path| names an entry of any kind. False, with the
// errno in |error|, when that cannot be told.
bool FileExists(const std::string& path, bool* exists, int* error);

// Opens the resolved |path| for reading, without ever waiting: a FIFO, a
// device or a directory is refused with kErrorNotRegular. -1 on failure,
// with the reason in |error|.
int OpenRegularFile(const std::string& path, int* error);

// |fd| when it is an open regular file. Otherwise -1 with the reason in
// |error|: the errno of the failed open that gave |fd| < 0, or
// kErrorNotRegular (|fd| is closed then).
int KeepRegularFile(int fd, int* error);

// open(2), going on after interruptions.
int OpenRetrying(const char* path, int flags, mode_t mode = 0);

struct TextReader {
  int fd = -1;
  std::vector<char> buf;
  size_t pos = 0;
  size_t len = 0;
  bool ended = false;  // the end of the text, Ctrl-Z or a failed read was met
  int error = 0;       // errno of a failed read, one of the errors below, or 0
  // Message rules (UseMessageRules): lines are kept whole up to
  // kMaxMessageLine bytes, and a longer line or text after a Ctrl-Z is an
  // error instead of being dropped, so a rewrite never loses a byte.
  bool messageRules = false;
  bool memory = false;  // reads |buf| as the whole file (MemoryTextReader)
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();
};

// Opens the resolved |path| (OpenRegularFile). On failure returns false with
// the reason in |r->error| and its text in |err|.
bool OpenTextReader(const std::string& path, TextReader* r, std::string* err);
// Reads from an open descriptor, which the reader then owns; a descriptor
// below 0 gives a reader whose first read fails.
void AdoptTextReader(int fd, TextReader* r);
// Reads |bytes| as the whole file (for tests and fuzzing).
void MemoryTextReader(std::string_view bytes, TextReader* r);
// Reads the open file as message text (see TextReader::messageRules).
void UseMessageRules(TextReader* r);
// True when no more text follows: at the physical end, at a Ctrl-Z, or after
// a failed read.
bool TextAtEnd(TextReader* r);
// Reads the next line (without its end). At the end of the text |line| is empty.
void ReadTextLine(TextReader* r, std::string* line);
// Back to the start of the file.
bool RewindText(TextReader* r);
void CloseTextReader(TextReader* r);

// Writes text files, to a descriptor or, for tests, to memory. The first
// failed write is remembered in |error| and later writes are dropped. A
// writer that never had a descriptor fails at its first flush or close.
struct TextWriter {
  int fd = -1;
  std::string* memory = nullptr;
  std::string buffer;
  int error = 0;
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();
};

// Creates (or truncates) the resolved |path| for writing.
bool CreateTextWriter(const std::string& path, TextWriter* w, std::string* err);
// Writes to an open descriptor, which the writer then owns.
void AdoptTextWriter(int fd, TextWriter* w);
// Writes to |memory|.
void MemoryTextWriter(std::string* memory, TextWriter* w);
void WriteText(TextWriter* w, std::string_view text);
// |text| followed by CR LF.
void WriteTextLine(TextWriter* w, std::string_view text);
// Hands the buffered bytes to the file. False (with |error| set) on failure.
bool FlushTextWriter(TextWriter* w);
// Flushes and closes; false when any write or the close failed.
bool CloseTextWriter(TextWriter* w);

// Reads a file of fixed-size records front to back, a buffer at a time. A
// trailing fragment shorter than a record is not a record.
struct RecordReader {
  int fd = -1;
  size_t recordSize = 0;
  std::vector<unsigned char> buf;
  size_t pos = 0;
  size_t len = 0;
  bool ended = false;
  int error = 0;  // errno of a failed read, or 0
  RecordReader() = default;
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;
  ~RecordReader();
};

// Opens the resolved |path| (OpenRegularFile); the reason in |error| on failure.
bool OpenRecordReader(const std::string& path, size_t recordSize, RecordReader* r, int* error);
// Copies the next whole record into |record|; false at the end of the records
// or on a failed read (|r->error| tells which).
bool ReadRecord(RecordReader* r, unsigned char* record);
void CloseRecordReader(RecordReader* r);

// Reads at most |max| bytes from the start of the resolved |path|
// (OpenRegularFile). False, with the reason in |error|, when it cannot be
// opened or a read fails.
bool ReadFilePrefix(const std::string& path, size_t max, std::string* out, int* error);

// The system's reason for |errnum|, as strerror gives it, or the text of one
// of the program's own errors above.
std::string ErrorText(int errnum);

#endif  // PENMARK_PLATFORM_FILES_H_
