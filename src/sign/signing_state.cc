#include "sign/signing_state.h"

#include "sign/mail_files.h"

void OpenStation(SigningState* s) {
  OpenFolder(s->paths.program, &s->programFolder);
  OpenSubfolder(s->programFolder, kMailDirName, &s->mailFolder);
  OpenFolder(s->paths.work, &s->workFolder);
  s->programFolder.preview = s->mailFolder.preview = s->dryRun;
  StartChangeWatch(&s->changes);
  WatchFolder(&s->changes, &s->programFolder);
  WatchFolder(&s->changes, &s->workFolder);
  s->templates.dir = &s->programFolder;
  s->quotes.dir = &s->workFolder;
  // CHARSET=UTF-8: the templates and PENMARK.ORI are read as UTF-8.
  s->templates.written = s->quotes.written =
      s->options.utf8Templates ? OperatorText::kUtf8 : OperatorText::kMarked;
}

void RemoveLeftoverTemporaryFiles(SigningState* s) {
  // A directory that cannot be looked at keeps what it holds; a leftover
  // there then stops the first rewrite with "File exists".
  int error = 0;
  if (!ModifiedTime(s->mailFolder, "", &s->mailModifiedBeforeRunNs, &error))
    s->mailModifiedBeforeRunNs = FileClockNs();  // unknown: as if the host wrote it just now
  if (RemoveFilesNamed(s->mailFolder, kTemporaryName)) s->mailChangedByRunNs = FileClockNs();
  RemoveFilesNamed(s->programFolder, kBidTemporaryName);
}

TemplateContext TemplateContextOf(SigningState* s) {
  TemplateContext ctx;
  ctx.record = &s->record;
  ctx.language = &s->language;
  ctx.machine = s->machine;
  ctx.quotes = &s->quotes;
  return ctx;
}

PassInputs PassInputsOf(SigningState* s) {
  PassInputs in;
  in.options = &s->options;
  in.record = &s->record;
  in.mail = &s->mailFolder;
  in.templates = &s->templates;
  in.context = TemplateContextOf(s);
  in.writeBuffer = &s->writeBuffer;
  return in;
}
