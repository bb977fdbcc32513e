#include "sign/directives.h"

#include "pc/letter_case.h"
#include "core/failure.h"
#include "platform/file.h"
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

bool ReadFailed(const TextReader& in, Failure* failure) {
  *failure = FailureOf(in.error);
  return false;
}

// Copies the rest of |in| into |out| and finishes it.
bool CopyRest(TextReader* in, TextStore* out, Failure* failure) {
  std::string line;
  while (!TextAtEnd(in)) {
    ReadTextLine(in, &line);
    WriteTextLine(&out->out, line);
  }
  if (in->error) return ReadFailed(*in, failure);
  int error = 0;
  if (FinishTextStore(out, &error)) return true;
  *failure = FailureOf(error);
  return false;
}

}  // namespace

bool IsMarkerLine(std::string_view line) {
  return IsOriginalLine(line) || line.starts_with("#QNT ") || line.starts_with("[\xAF\xAF");
}

bool TemplateNameAllowed(std::string_view name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool TemplateFileExists(const Folder& program, const std::string& name, bool* exists,
                        Failure* failure) {
  *exists = false;
  if (!TemplateNameAllowed(name)) return true;
  std::string entry;
  int error = 0;
  if (FindEntry(program, name, &entry, exists, &error)) return true;
  *failure = FailureOf(name, error);
  failure->lasting = false;  // a file of the station's, not the message's: the run ends
  return false;
}

bool ReadDirectiveLine(TextReader* in, TextWriter* kept, Directive* d, bool* originalSeen) {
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
  if (TextAtEnd(in)) return true;
  const std::string upper = UpperCase(line);
  if (upper.starts_with("/SKIP")) d->kind = Directive::Kind::kSkip;
  if (upper.starts_with("/FILE")) {
    d->kind = Directive::Kind::kFile;
    d->base = DirectiveName(line);
  }
  if (d->kind != Directive::Kind::kNone) d->line = in->lines;
  return true;
}

bool ReadDirective(TextReader* in, TextStore* out, Directive* d, bool* originalSeen,
                   Failure* failure) {
  if (!ReadDirectiveLine(in, &out->out, d, originalSeen)) return ReadFailed(*in, failure);
  if (d->kind == Directive::Kind::kNone) {
    ClearTextStore(out);
    return true;
  }
  return CopyRest(in, out, failure);
}

StationRule ChooseTemplateFiles(const SignerOptions& o, const DirectoryRecord& r,
                                TemplateNames* names) {
  const std::string to(FieldText(r.toCall));
  // Rows beyond the count are empty, and an empty callsign never matches.
  for (const NoSignEntry& row : o.noSign) {
    if (row.callsign.empty() || row.callsign != to) continue;
    if (row.fileBase.empty()) return StationRule::kNoSign;
    *names = TemplateNamesOf(TemplateKind::kNoSignRow, row.fileBase);
  }
  if (Flag7Plus(r) && o.skip7Plus) return StationRule::kSevenPlus;
  if (Flag7Plus(r) && !o.plusSignBase.empty())
    *names = TemplateNamesOf(TemplateKind::kSevenPlus, o.plusSignBase);
  return StationRule::kSign;
}
