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

bool OpenTemplate(const RunState& run, const std::string& name, TextReader* r) {
  std::string err;
  return TemplateNameAllowed(name) && OpenTextReader(run.programDir + name, r, &err);
}

void ExpandTemplate(TextReader* t, TextWriter* out, const RunState& run) {
  std::string line;
  while (!TextAtEnd(t)) {
    ReadTextLine(t, &line);
    ExpandTemplateLine(out, line, run);
  }
  CloseTextReader(t);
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
    LogLine(c, "* Error: file not found ! (" + run->mailDir + MessageFileName(in.number) + ")");
    return ComposeResult::kGone;
  }
  UseMessageRules(&msg);
  // The file is still there; its text is what the earlier passes made of it.
  if (in.text && !ReadScratchFile(*in.text, &msg, err)) return ComposeResult::kFailed;
  LogWrite(c, ".");

  if (!BeginFileReplace(ResolvePath(run->mailDir) + kTemporaryName, in.messagePath, out, err))
    return ComposeResult::kFailed;
  TextWriter* w = &out->out;

  TextReader tmpl;
  if (OpenTemplate(*run, in.headerName, &tmpl)) {
    WriteTextLine(w, "");
    ExpandTemplate(&tmpl, w, *run);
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
  if (readError) {
    *err = ErrorText(readError);
    return ComposeResult::kFailed;
  }

  const bool signature = OpenTemplate(*run, in.signatureName, &tmpl);
  if (signature) LogWrite(c, ".");
  if (in.originalSeen) {
    WriteTextLine(w, "");
    WriteTextLine(w, kEndOfOriginalRule);
    WriteTextLine(w, "");
  }
  if (signature) ExpandTemplate(&tmpl, w, *run);
  if (o.copyLine) WriteTextLine(w, kCopyLine);
  if (r.msgType == 'P' && o.ackP) WriteTextLine(w, "/Ack");
  if (w->error) {
    *err = ErrorText(w->error);
    return ComposeResult::kFailed;
  }
  return ComposeResult::kReady;
}
