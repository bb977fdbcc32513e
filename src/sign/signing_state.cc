#include "sign/signing_state.h"

#include "sign/mail_files.h"

void OpenStation(SigningState* s) {
  OpenDirHandle(s->programDir, &s->program);
  OpenSubdirHandle(s->program, kMailDirName, &s->mail);
  OpenDirHandle(s->currentDir, &s->current);
  s->program.preview = s->mail.preview = s->dryRun;
  s->templates.dir = &s->program;
  s->quotes.dir = &s->current;
  // CHARSET=UTF-8: the templates and PENMARK.ORI are read as UTF-8.
  s->templates.written = s->quotes.written =
      s->options.utf8Templates ? OperatorText::kUtf8 : OperatorText::kMarked;
}

void RemoveLeftoverTemporaryFiles(SigningState* s) {
  // A directory that cannot be looked at keeps what it holds; a leftover
  // there then stops the first rewrite with "File exists".
  int error = 0;
  if (!ModifiedTime(s->mail, "", &s->mailModifiedBeforeRunNs, &error))
    s->mailModifiedBeforeRunNs = FileClockNs();  // unknown: as if the host wrote it just now
  if (RemoveFilesNamed(s->mail, kTemporaryName)) s->mailChangedByRunNs = FileClockNs();
  RemoveFilesNamed(s->program, kBidTemporaryName);
}

TemplateContext TemplateContextOf(SigningState* s) {
  TemplateContext ctx;
  ctx.record = &s->record;
  ctx.language = &s->language;
  ctx.platform = s->platform;
  ctx.quotes = &s->quotes;
  return ctx;
}
