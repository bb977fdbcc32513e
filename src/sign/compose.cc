#include "sign/compose.h"

#include "core/options.h"
#include "core/version.h"
#include "core/failure.h"
#include "platform/file.h"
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
bool FindTemplate(SigningState* s, const std::string& name, const TemplateFile** t,
                  Failure* failure) {
  *t = nullptr;
  return !TemplateNameAllowed(name) || LookUpTemplate(&s->templates, name, t, failure);
}

ComposeResult Failed(int error, Failure* failure) {
  *failure = FailureOf(error);
  return ComposeResult::kFailed;
}

void WriteBodyLine(TextWriter* out, const std::string& line, bool niceRe) {
  if (!line.empty() && line[0] == '>')
    ReformatReplyLine(out, line, niceRe);
  else
    WriteTextLine(out, line);
}

}  // namespace

ComposeResult WriteSignedMessage(SigningState* s, const Message& m, FileReplace* out, int* stepsDone,
                                 Failure* failure) {
  const SignerOptions& o = s->options;
  const DirectoryRecord& r = s->record;
  *stepsDone = 0;

  // The file is still there (a message deleted meanwhile is not brought
  // back); its text is what the earlier passes made of it.
  FileFacts facts;
  int error = 0;
  if (!StatIn(s->mailFolder, m.entry, &facts, &error)) {
    if (!IsMissingFile(error)) return Failed(error, failure);
    return ComposeResult::kGone;
  }
  if (!facts.regular) return Failed(kErrorNotRegular, failure);
  TextReader* msg = m.latest;
  if (!RewindText(msg)) return Failed(msg->error ? msg->error : EBADF, failure);
  ++*stepsDone;

  if (!BeginFileReplace(s->mailFolder, kTemporaryName, m.entry, out, 0, &m.keep, &s->writeBuffer))
    return Failed(out->error, failure);
  TextWriter* w = &out->out;
  const TemplateContext ctx = TemplateContextOf(s);

  const TemplateFile* header = nullptr;
  if (!FindTemplate(s, m.headerName, &header, failure)) return ComposeResult::kFailed;
  if (header) {
    WriteTextLine(w, "");
    if (!ExpandTemplate(s->templates, *header, m.headerName, w, ctx, failure))
      return ComposeResult::kFailed;
  }
  ++*stepsDone;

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
  if (msg->error) return Failed(msg->error, failure);

  const TemplateFile* signature = nullptr;
  if (!FindTemplate(s, m.signatureName, &signature, failure)) return ComposeResult::kFailed;
  if (signature) ++*stepsDone;
  if (m.originalSeen) {
    WriteTextLine(w, "");
    WriteTextLine(w, kEndOfOriginalRule);
    WriteTextLine(w, "");
  }
  if (signature && !ExpandTemplate(s->templates, *signature, m.signatureName, w, ctx, failure))
    return ComposeResult::kFailed;
  if (o.copyLine) WriteTextLine(w, kCopyLine);
  if (r.msgType == 'P' && o.ackP) WriteTextLine(w, "/Ack");
  if (w->error) return Failed(w->error, failure);
  return ComposeResult::kReady;
}
