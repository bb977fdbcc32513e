#include "sign/directives.h"

#include "core/options.h"
#include "platform/directory.h"
#include "platform/letter_case.h"
#include "platform/syscalls.h"
#include "screen/alert.h"
#include "sign/host_line.h"

namespace {

// The next line into |line|, then on past empty lines while more text follows.
void ReadToNonEmpty(TextReader* in, std::string* line) {
  ReadTextLine(in, line);
  while (!TextAtEnd(in) && line->empty()) ReadTextLine(in, line);
}

// The template base of a "/FILE" line: the text after its first blank, with
// leading blanks removed, cut at its first "." and then at its first blank.
std::string DirectiveName(const std::string& line) {
  std::string n = line;
  size_t blank = n.find(' ');
  if (blank != std::string::npos) n.erase(0, blank + 1);
  size_t first = n.find_first_not_of(' ');
  n.erase(0, first == std::string::npos ? n.size() : first);
  size_t dot = n.find('.');
  if (dot != std::string::npos) n.resize(dot);
  blank = n.find(' ');
  if (blank != std::string::npos) n.resize(blank);
  return n;
}


ScanResult ReadFailed(const TextReader& in, std::string* err) {
  *err = ErrorText(in.error);
  return IsLastingFault(in.error) ? ScanResult::kUnfit : ScanResult::kFailed;
}

// Copies the rest of |in| into |out| and finishes it.
ScanResult CopyRest(TextReader* in, TextStore* out, std::string* err) {
  std::string line;
  while (!TextAtEnd(in)) {
    ReadTextLine(in, &line);
    WriteTextLine(&out->out, line);
  }
  if (in->error) return ReadFailed(*in, err);
  if (!FinishTextStore(out, err)) return ScanResult::kFailed;
  return ScanResult::kSkip;
}

}  // namespace

bool IsMarkerLine(std::string_view line) {
  return IsOriginalLine(line) || line.starts_with("#QNT ") || line.starts_with("[\xAF\xAF");
}

bool TemplateNameAllowed(std::string_view name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool TemplateFileExists(const Signer& s, const std::string& name, bool* exists,
                        std::string* err) {
  *exists = false;
  if (!TemplateNameAllowed(name)) return true;
  std::string entry;
  int error = 0;
  if (FindEntry(s.program, name, &entry, exists, &error)) return true;
  *err = name + ": " + ErrorText(error);
  return false;
}

bool ReadDirective(TextReader* in, TextWriter* kept, Directive* d, bool* originalSeen) {
  *d = Directive();
  std::string line;
  ReadToNonEmpty(in, &line);
  // Marker lines stand before the body; each is kept with one empty line
  // after it, in case a directive rewrites the message.
  while (IsMarkerLine(line)) {
    if (kept) {
      WriteTextLine(kept, line);
      WriteTextLine(kept, "");
    }
    if (IsOriginalLine(line)) *originalSeen = true;
    // The line after a marker is normally the empty line that separates it
    // from the text. Any other line is looked at as the next leading line.
    ReadTextLine(in, &line);
    if (line.empty()) ReadToNonEmpty(in, &line);
  }
  if (in->error) return false;
  // A directive needs at least one line after it.
  const std::string upper = UpperCase(line);
  if (TextAtEnd(in)) return true;
  if (upper.starts_with("/SKIP")) d->kind = DirectiveKind::kSkip;
  if (upper.starts_with("/FILE")) {
    d->kind = DirectiveKind::kFile;
    d->base = DirectiveName(line);
  }
  return true;
}

ScanResult ScanLeadingLines(Signer* s, int32_t number, TextReader* in, TextStore* out,
                            std::string* headerName, std::string* signatureName,
                            bool* originalSeen, std::string* err) {
  Directive directive;
  if (!ReadDirective(in, &out->out, &directive, originalSeen)) return ReadFailed(*in, err);
  if (directive.kind == DirectiveKind::kNone) {
    ClearTextStore(out);
    return ScanResult::kNoDirective;
  }

  Console* c = s->console;
  const std::string num = std::to_string(number);
  if (directive.kind == DirectiveKind::kSkip) {
    LogWrite(c, "Skipping message #" + num + "...(/SKIP in message)");
    return CopyRest(in, out, err);
  }

  const std::string& base = directive.base;
  *headerName = base + ".hdr";
  *signatureName = base + ".sig";
  bool signature = false, header = false;
  if (!TemplateFileExists(*s, *signatureName, &signature, err) ||
      !TemplateFileExists(*s, *headerName, &header, err))
    return ScanResult::kFailed;
  if (!signature && !header) {
    AlertBox(c, "Error:", UpperCase(*headerName) + " and/or " + UpperCase(*signatureName) +
                              " not found !");
    AlertBox(c, "Advisory:", "Create at least one of these files.");
    s->endNotice = "penmark: looked for " + *headerName + " and " + *signatureName + " in " +
                   AbsoluteDirectory(s->programDir) + "\n";
    LogWrite(c, "Could not sign message #" + num + "...Aborted.");
    s->options.forwardWhenDone = false;
    s->options.forwardPending = false;
    ClearTextStore(out);
    return ScanResult::kAbort;
  }
  ScanResult r = CopyRest(in, out, err);
  return r == ScanResult::kSkip ? ScanResult::kFile : r;
}

bool ChooseTemplateFiles(Signer* s, int32_t number, std::string* headerName,
                         std::string* signatureName) {
  const SignerOptions& o = s->options;
  const DirectoryRecord& r = s->record;
  const std::string to(FieldText(r.toCall));
  const std::string num = std::to_string(number);
  // Rows beyond the count are empty, and an empty callsign never matches.
  for (const NoSignEntry& row : o.noSign) {
    if (row.callsign.empty() || row.callsign != to) continue;
    if (row.fileBase.empty()) {
      LogWrite(s->console,
               "Skipping message #" + num + " (" + to + " in NOSIGN list).");
      return false;
    }
    *headerName = row.fileBase + ".hdr";
    *signatureName = row.fileBase + ".sig";
  }
  if (Flag7Plus(r) && o.skip7Plus) {
    LogWrite(s->console, "Skipping message #" + num + " (Message contains 7+).");
    return false;
  }
  if (Flag7Plus(r) && !o.plusSignBase.empty()) {
    *headerName = UpperCase(o.plusSignBase) + ".HDR";
    *signatureName = UpperCase(o.plusSignBase) + ".SIG";
  }
  return true;
}
