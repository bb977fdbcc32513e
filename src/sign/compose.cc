#include "sign/compose.h"

#include "config/options.h"
#include "sign/directives.h"
#include "sign/pipeline.h"
#include "sign/reply.h"
#include "template/expand.h"

const char kEndOfOriginalRule[] =
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "  END OF ORIGINAL MESSAGE  "
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";
const char kCopyLine[] = "* PENMARK v 2.5";

namespace {

// Opens the template |name| into |r|; |found| tells whether it is there.
// False, with the reason, when it is there but cannot be opened.
bool OpenTemplate(const RunState& run, const std::string& name, TextReader* r, bool* found,
                  std::string* err) {
  *found = false;
  if (!TemplateNameAllowed(name)) return true;
  std::string reason;
  if (OpenTextReader(run.programDir + name, r, &reason)) {
    *found = true;
    return true;
  }
  if (IsMissingFile(r->error)) return true;
  *err = name + ": " + reason;
  return false;
}

// Every line of the template, expanded; false, with the reason, when the
// template or the quote file could not be read to its end.
bool ExpandTemplate(TextReader* t, const std::string& name, TextWriter* out, const RunState& run,
                    std::string* err) {
  std::string line;
  bool ok = true;
  while (ok && !TextAtEnd(t)) {
    ReadTextLine(t, &line);
    ok = ExpandTemplateLine(out, line, run, err);
  }
  if (ok && t->error) {
    *err = name + ": " + ErrorText(t->error);
    ok = false;
  }
  CloseTextReader(t);
  return ok;
}

ComposeResult ReadFailed(int error, const std::string& reason, std::string* err) {
  *err = reason;
  return IsLastingFault(error) ? ComposeResult::kUnfit : ComposeResult::kFailed;
}

void WriteBodyLine(TextWriter* out, const std::string& line, bool niceRe) {
  if (!line.empty() && line[0] == '>')
    ReformatReplyLine(out, line, niceRe);
  else
    WriteTextLine(out, line);
}

}  // namespace

ComposeResult WriteSignedMessage(RunState* run, const SigningInput& in, FileReplace* out,
                                 std::string* err) {
  Console* c = run->console;
  const SignerOptions& o = run->options;
  const DirectoryRecord& r = run->record;

  std::string text = "Signing message #" + std::to_string(in.number);
  const std::string base = in.headerName.substr(0, in.headerName.find('.'));
  if (base == in.callsign)
    text += " using call " + in.callsign + ".";
  else
    text += " using file(s) '" + UpperCase(base) + "'.";
  LogWrite(c, text);

  TextReader msg;
  std::string openErr;
  if (!OpenTextReader(in.messagePath, &msg, &openErr)) {
    if (!IsMissingFile(msg.error)) return ReadFailed(msg.error, openErr, err);
    LogLine(c, "* Error: file not found ! (" + run->mailDir + MessageFileName(in.number) + ")");
    return ComposeResult::kGone;
  }
  UseMessageRules(&msg);
  // The file is still there; its text is what the earlier passes made of it.
  if (in.text && !ReadScratchFile(*in.text, &msg, err)) return ComposeResult::kFailed;
  LogWrite(c, ".");

  if (!BeginFileReplace(in.mailDir + kTemporaryName, in.messagePath, out, err))
    return ComposeResult::kFailed;
  TextWriter* w = &out->out;

  TextReader tmpl;
  bool header = false;
  if (!OpenTemplate(*run, in.headerName, &tmpl, &header, err)) return ComposeResult::kFailed;
  if (header) {
    WriteTextLine(w, "");
    if (!ExpandTemplate(&tmpl, in.headerName, w, *run, err)) return ComposeResult::kFailed;
  }
  LogWrite(c, ".");

  // The body starts at the first non-empty line. In a 7PLUS message only
  // that line can be a reply line.
  std::string line;
  ReadTextLine(&msg, &line);
  while (line.empty() && !TextAtEnd(&msg)) ReadTextLine(&msg, &line);
  WriteBodyLine(w, line, o.niceRe);
  const bool plus = Flag7Plus(r);
  while (!TextAtEnd(&msg)) {
    ReadTextLine(&msg, &line);
    if (plus)
      WriteTextLine(w, line);
    else
      WriteBodyLine(w, line, o.niceRe);
  }
  const int readError = msg.error;
  CloseTextReader(&msg);
  if (readError) return ReadFailed(readError, ErrorText(readError), err);

  bool signature = false;
  if (!OpenTemplate(*run, in.signatureName, &tmpl, &signature, err)) return ComposeResult::kFailed;
  if (signature) LogWrite(c, ".");
  if (in.originalSeen) {
    WriteTextLine(w, "");
    WriteTextLine(w, kEndOfOriginalRule);
    WriteTextLine(w, "");
  }
  if (signature && !ExpandTemplate(&tmpl, in.signatureName, w, *run, err))
    return ComposeResult::kFailed;
  if (o.copyLine) WriteTextLine(w, kCopyLine);
  if (r.msgType == 'P' && o.ackP) WriteTextLine(w, "/Ack");
  if (w->error) {
    *err = ErrorText(w->error);
    return ComposeResult::kFailed;
  }
  return ComposeResult::kReady;
}
