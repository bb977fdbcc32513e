// Reading DOS text files line by line.
//
// CR ends a line and an LF right after it belongs to that end; an LF alone is
// an ordinary byte; Ctrl-Z (26) or the physical end ends the text; a line is
// read into at most 255 bytes and the rest of a longer line is skipped. A
// failed read ends the text and is remembered in |error|.
//
// Files that the operator writes with any editor (UseOperatorRules) end a
// line with CR LF, CR alone or LF alone, and a UTF-8 byte order mark at the
// start of the file is skipped. A template or quote file in UTF-8 (one that
// starts with that mark, or any when the caller says so) is converted to
// code page 437 as it is read, before its lines are taken (Utf8ToCp437);
// the settings file never is.
//
// Message rules (UseMessageRules) keep every byte instead: lines whole up to
// kMaxMessageLine bytes, and a longer line, or text after a Ctrl-Z other than
// Ctrl-Z padding, ends the text with an error, so a rewrite never loses text.
//
// A reader takes its bytes from memory (a view, never copied), from a file
// it owns, or from a file read at offsets from its start without moving its
// position (a scratch file or a large message read more than once).
#ifndef PENMARK_PLATFORM_TEXT_READER_H_
#define PENMARK_PLATFORM_TEXT_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "platform/file.h"

constexpr size_t kMaxLine = 255;
constexpr char kCtrlZ = 26;

// What the bytes of a file that the operator writes are.
enum class OperatorText {
  kAsWritten,  // taken as they are, always (PENMARK.CFG)
  kMarked,     // UTF-8 when the file starts with a byte order mark
  kUtf8,       // UTF-8
};

struct TextReader {
  const char* data = nullptr;  // the bytes at hand
  size_t pos = 0;
  size_t len = 0;
  int fd = -1;            // the file, when the bytes come from one
  FileDescriptor owned;   // |fd| when the reader owns it (closed with it)
  int64_t offset = -1;      // where the next read starts (pread), or -1 for read()
  std::vector<char> buf;  // what was read of the file
  bool memory = false;    // the whole text is |view|
  std::string_view view;
  bool ended = false;     // the end of the text, Ctrl-Z or a failed read was met
  int lines = 0;          // the lines read since the start of the text
  int error = 0;          // errno of a failed read, one of the program's own errors, or 0
  bool messageRules = false;
  bool lfEndsLine = false;  // an LF alone ends a line too (UseOperatorRules)
  bool bomPending = false;  // a byte order mark at the start is still to be skipped
  OperatorText operatorText = OperatorText::kAsWritten;
  bool utf8 = false;        // the bytes are converted from UTF-8 as they are read
  std::string carry;        // the start of a character that the last read cut off
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();
};

// Opens the resolved |path| (OpenRegularFile). On failure returns false with
// the reason in |r->error|.
bool OpenTextReader(const std::string& path, TextReader* r);
// Reads from an open descriptor, which the reader then owns; a descriptor
// below 0 gives a reader whose first read fails.
void AdoptTextReader(int fd, TextReader* r);
// Reads the file |fd| from its start, at offsets, without owning it.
void ReadFileFromStart(int fd, TextReader* r);
// Reads |bytes| as the whole file. The bytes must outlive the reader.
void MemoryTextReader(std::string_view bytes, TextReader* r);
// Reads the open file as message text (see above).
void UseMessageRules(TextReader* r);
// Reads the file, from its start, as a file the operator writes (see above).
void UseOperatorRules(TextReader* r, OperatorText text);
// True when no more text follows: at the physical end, at a Ctrl-Z, or after
// a failed read.
bool TextAtEnd(TextReader* r);
// Reads the next line (without its end). At the end of the text |line| is empty.
void ReadTextLine(TextReader* r, std::string* line);
// Back to the start of the text.
bool RewindText(TextReader* r);
void CloseTextReader(TextReader* r);

#endif  // PENMARK_PLATFORM_TEXT_READER_H_
