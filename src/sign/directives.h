// The directives a message's author can give on the first body line
// ("/FILE name" and "/SKIP"), and the station's rules for the template files
// (the NOSIGN table and the 7PLUS settings).
#ifndef PENMARK_SIGN_DIRECTIVES_H_
#define PENMARK_SIGN_DIRECTIVES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/replace.h"
#include "platform/text_reader.h"
#include "sign/signer.h"

// A marker line: an original line, or a host line in the narrower sense of
// this scan ("#QNT " with its blank, or "[" and two bytes 0xAF), deliberately
// narrower than IsHostLine.
bool IsMarkerLine(std::string_view line);

enum class ScanResult {
  kNoDirective,  // nothing written; |out| is discarded
  kSkip,         // "/SKIP": |out| holds the message without the directive line
  kFile,         // "/FILE": the names are set, |out| holds the message without it
  kAbort,        // "/FILE" names no file that exists: the run is to end
  kFailed,       // a read, write or lookup failed; the reason is in |err|
  kUnfit,        // as kFailed, but the message's own text is at fault (IsLastingFault)
};

// What the first body line of a message says.
enum class DirectiveKind { kNone, kSkip, kFile };
struct Directive {
  DirectiveKind kind = DirectiveKind::kNone;
  std::string base;  // "/FILE": the template base it names (base.hdr, base.sig)
};
// Reads the leading lines of the message from the start of |in| up to its
// first body line and tells its directive: the marker lines passed over
// (each written to |kept|, when given, with an empty line after it), a
// directive only with at least one line after it. False when a read failed
// (the reason in |in->error|).
bool ReadDirective(TextReader* in, TextWriter* kept, Directive* d, bool* originalSeen);

// Reads the leading lines of the message from the start of |in| and handles a
// directive on its first body line. The text rewritten by a directive goes to
// |out|, begun by the caller. A marker line directly
// followed by a non-empty line keeps that line: it is looked at like any
// other leading line. On kSkip and kAbort the log line's text is written and
// left open for the caller to end; kAbort has shown both alert boxes and
// cleared the two forward flags.
ScanResult ScanLeadingLines(Signer* s, int32_t number, TextReader* in, TextStore* out,
                            std::string* headerName, std::string* signatureName,
                            bool* originalSeen, std::string* err);

// The NOSIGN and 7PLUS rules for a message without a directive. False when
// the message is to be skipped; its log line's text is then written and left
// open for the caller to end.
bool ChooseTemplateFiles(Signer* s, int32_t number, std::string* headerName,
                         std::string* signatureName);

// A template file name from a message or a record names a file only when it
// names an ordinary entry of the program's directory: no "/", no NUL byte,
// and no "." at its start (so neither an empty "/FILE" name nor a callsign
// can reach a hidden file, "." or "..").
bool TemplateNameAllowed(std::string_view name);
// Whether the template file |name| in the program's directory exists (an
// entry of any kind). False, with the reason, when that cannot be told.
bool TemplateFileExists(const Signer& s, const std::string& name, bool* exists,
                        std::string* err);

#endif  // PENMARK_SIGN_DIRECTIVES_H_
