// The directives a message's author can give on the first body line
// ("/FILE name" and "/SKIP"), and the station's rules for the template files
// (the NOSIGN table and the 7PLUS settings). These passes only decide: the
// signing pipeline writes their log lines and shows their alerts.
#ifndef PENMARK_SIGN_DIRECTIVES_H_
#define PENMARK_SIGN_DIRECTIVES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/options.h"
#include "core/record.h"
#include "platform/folder.h"
#include "platform/replace.h"
#include "platform/text_reader.h"
#include "sign/mail_files.h"

// A marker line: an original line, or a host line in the narrower sense of
// this scan ("#QNT " with its blank, or "[" and two bytes 0xAF), deliberately
// narrower than IsHostLine.
bool IsMarkerLine(std::string_view line);

struct Directive {
  enum class Kind {
    kNone,  // no directive
    kSkip,  // "/SKIP"
    kFile,  // "/FILE"
  };
  Kind kind = Kind::kNone;
  int line = 0;      // the directive's line in the text it was read from (from 1)
  std::string base;  // "/FILE": the template base it names
};

// Reads the leading lines of the message from the start of |in| up to its
// first body line and tells its directive (kNone, kSkip or kFile with its
// base): the marker lines passed over (each written to |kept|, when given,
// with an empty line after it), a directive only with at least one line
// after it. False when a read failed (the reason in |in->error|).
bool ReadDirectiveLine(TextReader* in, TextWriter* kept, Directive* d, bool* originalSeen);

// The directive pass: ReadDirectiveLine, and then for kSkip and kFile the
// rest of the message, so that |out| (begun by the caller) holds the message
// without the directive line; otherwise |out| is cleared. A marker line
// directly followed by a non-empty line keeps that line: it is looked at
// like any other leading line. False, with the reason, when a read or a
// write failed (|d| then tells what was found as far as it went).
bool ReadDirective(TextReader* in, TextStore* out, Directive* d, bool* originalSeen,
                   Failure* failure);

// What the NOSIGN and 7PLUS rules decide of a message without a directive.
enum class StationRule {
  kSign,       // signed, with the template names the rules chose
  kNoSign,     // its recipient has a NOSIGN row without files
  kSevenPlus,  // a 7PLUS message, and SKIP7PLUS is on
};

// The NOSIGN and 7PLUS rules: the template names are set when a rule names
// files (and left as they are otherwise).
StationRule ChooseTemplateFiles(const SignerOptions& o, const DirectoryRecord& r,
                                TemplateNames* names);

// A template file name from a message or a record names a file only when it
// names an ordinary entry of the program's directory: no "/", no NUL byte,
// and no "." at its start (so neither an empty "/FILE" name nor a callsign
// can reach a hidden file, "." or "..").
bool TemplateNameAllowed(std::string_view name);
// Whether the template file |name| in the program's directory exists (an
// entry of any kind). False, with the reason, when that cannot be told.
bool TemplateFileExists(const Folder& program, const std::string& name, bool* exists,
                        Failure* failure);

#endif  // PENMARK_SIGN_DIRECTIVES_H_
