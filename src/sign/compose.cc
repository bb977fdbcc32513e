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

ComposeResult WriteSignedMessage(const PassInputs& in, const Message& m, const MessagePlan& plan,
                                 FileReplace* out, int* stepsDone, Failure* failure) {
  const SignerOptions& o = *in.options;
  const DirectoryRecord& r = *in.record;
  *stepsDone = 0;

  // Its text is what the earlier passes made of it. (A message deleted or
  // changed meanwhile is found so when the new text is to take its place,
  // and is looked at again.)
  TextReader* msg = m.latest;
  if (!RewindText(msg)) return Failed(msg->error ? msg->error : EBADF, failure);
  ++*stepsDone;

  if (!BeginFileReplace(*in.mail, kTemporaryName, m.entry, out, 0, &m.keep, in.writeBuffer))
    return Failed(out->error, failure);
  TextWriter* w = &out->out;

  if (plan.header) {
    WriteTextLine(w, "");
    if (!ExpandTemplate(*in.templates, *plan.header, plan.names.header, w, in.context, failure))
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

  if (plan.signature) ++*stepsDone;
  if (plan.originalSeen) {
    WriteTextLine(w, "");
    WriteTextLine(w, kEndOfOriginalRule);
    WriteTextLine(w, "");
  }
  if (plan.signature &&
      !ExpandTemplate(*in.templates, *plan.signature, plan.names.signature, w, in.context, failure))
    return ComposeResult::kFailed;
  if (o.copyLine) WriteTextLine(w, kCopyLine);
  if (r.msgType == 'P' && o.ackP) WriteTextLine(w, "/Ack");
  if (w->error) return Failed(w->error, failure);
  return ComposeResult::kReady;
}
