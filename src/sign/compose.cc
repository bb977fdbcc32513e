#include "sign/compose.h"

#include "core/options.h"
#include "core/version.h"
#include "platform/letter_case.h"
#include "platform/syscalls.h"
#include "sign/directives.h"
#include "sign/mail_files.h"
#include "sign/reply.h"
#include "template/template_files.h"

const char kEndOfOriginalRule[] =
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "  END OF ORIGINAL MESSAGE  "
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";

namespace {

// The template |name|, or null when there is none (or the name names no
// file). False, with the reason, when it is there but cannot be read.
bool FindTemplate(Signer* s, const std::string& name, const TemplateFile** t, std::string* err) {
  *t = nullptr;
  return !TemplateNameAllowed(name) || LookUpTemplate(&s->templates, name, t, err);
}

ComposeResult ReadFailed(int error, std::string* err) {
  *err = ErrorText(error);
  return IsLastingFault(error) ? ComposeResult::kUnfit : ComposeResult::kFailed;
}

void WriteBodyLine(TextWriter* out, const std::string& line, bool niceRe) {
  if (!line.empty() && line[0] == '>')
    ReformatReplyLine(out, line, niceRe);
  else
    WriteTextLine(out, line);
}

}  // namespace

ComposeResult WriteSignedMessage(Signer* s, const SigningInput& in, FileReplace* out,
                                 std::string* err) {
  Console* c = s->console;
  const SignerOptions& o = s->options;
  const DirectoryRecord& r = s->record;

  std::string text = "Signing message #" + std::to_string(in.number);
  const std::string base = in.headerName.substr(0, in.headerName.find('.'));
  if (base == in.callsign)
    text += " using call " + in.callsign + ".";
  else
    text += " using file(s) '" + UpperCase(base) + "'.";
  LogWrite(c, text);

  // The file is still there (a message deleted meanwhile is not brought
  // back); its text is what the earlier passes made of it.
  struct stat st;
  int error = 0;
  if (!StatIn(s->mail, in.messageEntry, &st, &error)) {
    if (!IsMissingFile(error)) return ReadFailed(error, err);
    KeepLog(c);
    LogLine(c, "* Error: file not found ! (" + s->mailDir + MessageFileName(in.number) + ")");
    return ComposeResult::kGone;
  }
  if (!S_ISREG(st.st_mode)) return ReadFailed(kErrorNotRegular, err);
  TextReader* msg = in.text;
  if (!RewindText(msg)) return ReadFailed(msg->error ? msg->error : EBADF, err);
  LogWrite(c, ".");

  if (!BeginFileReplace(s->mail, kTemporaryName, in.messageEntry, out, err, 0, &in.messageMode,
                        &s->writeBuffer))
    return ComposeResult::kFailed;
  TextWriter* w = &out->out;
  const TemplateContext ctx = TemplateContextOf(s);

  const TemplateFile* header = nullptr;
  if (!FindTemplate(s, in.headerName, &header, err)) return ComposeResult::kFailed;
  if (header) {
    WriteTextLine(w, "");
    if (!ExpandTemplate(s->templates, *header, in.headerName, w, ctx, err))
      return ComposeResult::kFailed;
  }
  LogWrite(c, ".");

  // The body starts at the first non-empty line. In a 7PLUS message only
  // that line can be a reply line.
  std::string line;
  ReadTextLine(msg, &line);
  while (line.empty() && !TextAtEnd(msg)) ReadTextLine(msg, &line);
  WriteBodyLine(w, line, o.niceRe);
  const bool plus = Flag7Plus(r);
  while (!TextAtEnd(msg)) {
    ReadTextLine(msg, &line);
    if (plus)
      WriteTextLine(w, line);
    else
      WriteBodyLine(w, line, o.niceRe);
  }
  if (msg->error) return ReadFailed(msg->error, err);

  const TemplateFile* signature = nullptr;
  if (!FindTemplate(s, in.signatureName, &signature, err)) return ComposeResult::kFailed;
  if (signature) LogWrite(c, ".");
  if (in.originalSeen) {
    WriteTextLine(w, "");
    WriteTextLine(w, kEndOfOriginalRule);
    WriteTextLine(w, "");
  }
  if (signature && !ExpandTemplate(s->templates, *signature, in.signatureName, w, ctx, err))
    return ComposeResult::kFailed;
  if (o.copyLine) WriteTextLine(w, kCopyLine);
  if (r.msgType == 'P' && o.ackP) WriteTextLine(w, "/Ack");
  if (w->error) {
    *err = ErrorText(w->error);
    return ComposeResult::kFailed;
  }
  return ComposeResult::kReady;
}
