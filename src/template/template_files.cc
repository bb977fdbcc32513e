#include "template/template_files.h"

#include "core/failure.h"
#include "platform/file.h"
#include "platform/text_reader.h"

namespace {

bool Failed(const std::string& name, int error, Failure* failure) {
  *failure = FailureOf(name, error);
  failure->lasting = false;  // a file of the station's, not the message's: the run ends
  return false;
}

// A template file as text: written with any editor, in UTF-8 when it says
// so or the settings do.
void AdoptTemplateText(const TemplateFiles& files, FileDescriptor* file, TextReader* r) {
  AdoptTextReader(ReleaseFile(file), r);
  UseOperatorRules(r, files.written);
}

// Reads |name| anew into |t|; a large file is only looked up (its lines are
// read at each use).
bool Load(const TemplateFiles& files, const std::string& name, TemplateFile* t, Failure* failure) {
  *t = TemplateFile();
  FileDescriptor opened;
  int64_t size = 0;
  int error = 0;
  if (!OpenWatchedFile(*files.dir, name, &t->file, &opened, &size, &error))
    return Failed(name, error, failure);
  if (!t->file.exists || static_cast<size_t>(size) > kTemplateFileKept) return true;
  TextReader file;
  AdoptTemplateText(files, &opened, &file);
  std::string line;
  while (!TextAtEnd(&file)) {
    ReadTextLine(&file, &line);
    t->lines.push_back(line);
  }
  if (file.error) return Failed(name, file.error, failure);
  t->whole = true;
  return true;
}

// |name| as known, or known again when it changed: one look at most.
bool Refresh(TemplateFiles* files, const std::string& name, TemplateFile** t, Failure* failure) {
  auto [it, fresh] = files->known.try_emplace(name);
  *t = &it->second;
  bool again = true;
  int error = 0;
  if (!MustReadAgain(*files->dir, name, &(*t)->file, &again, &error)) {
    files->known.erase(it);
    return Failed(name, error, failure);
  }
  if (!again || Load(*files, name, *t, failure)) return true;
  files->known.erase(it);
  return false;
}

}  // namespace

bool LookUpTemplate(TemplateFiles* files, const std::string& name, const TemplateFile** found,
                    Failure* failure) {
  *found = nullptr;
  TemplateFile* t = nullptr;
  if (!Refresh(files, name, &t, failure)) return false;
  if (t->file.exists) *found = t;
  return true;
}

bool ForEachTemplateLine(const TemplateFiles& files, const TemplateFile& t, const std::string& name,
                         const std::function<bool(const std::string&, int)>& each,
                         Failure* failure) {
  int number = 0;
  if (t.whole) {
    for (const std::string& line : t.lines)
      if (!each(line, ++number)) return false;
    return true;
  }
  int error = 0;
  FileDescriptor opened;
  // A missing file also has |whole| false, so |t| must come from a lookup that found it.
  if (!OpenRegularIn(*files.dir, t.file.entry, &opened, &error)) return Failed(name, error, failure);
  TextReader file;
  AdoptTemplateText(files, &opened, &file);
  std::string line;
  while (!TextAtEnd(&file)) {
    ReadTextLine(&file, &line);
    // The reason is left to |each|: |failure| is not set here.
    if (!each(line, ++number)) return false;
  }
  // A read error is reported only after the loop, when |each| may already have had earlier lines.
  return file.error == 0 || Failed(name, file.error, failure);
}

bool ExpandTemplate(const TemplateFiles& files, const TemplateFile& t, const std::string& name,
                    TextWriter* out, const TemplateContext& ctx, Failure* failure) {
  return ForEachTemplateLine(
      files, t, name,
      [&](const std::string& line, int) { return ExpandTemplateLine(out, line, ctx, failure); },
      failure);
}
