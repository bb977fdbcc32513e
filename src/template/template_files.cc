#include "template/template_files.h"

#include <unistd.h>

#include "platform/syscalls.h"
#include "platform/text_reader.h"

namespace {

bool Failed(const std::string& name, int error, std::string* err) {
  *err = name + ": " + ErrorText(error);
  return false;
}

// A template file as text: written with any editor, in UTF-8 when it says
// so or the settings do.
void AdoptTemplateText(const TemplateFiles& files, int fd, TextReader* r) {
  AdoptTextReader(fd, r);
  UseOperatorRules(r, files.written);
}

// Reads |name| anew into |t|; a large file is only looked up (its lines are
// read at each use).
bool Load(const TemplateFiles& files, const std::string& name, TemplateFile* t, std::string* err) {
  *t = TemplateFile();
  int error = 0;
  struct stat st;
  int fd = OpenRegularIn(*files.dir, name, &error, &t->entry, &st);
  if (fd < 0) return IsMissingFile(error) || Failed(name, error, err);
  t->exists = true;
  t->stamp = StampOf(st);
  if (static_cast<size_t>(st.st_size) > kTemplateFileKept) {
    close(fd);
    return true;
  }
  TextReader file;
  AdoptTemplateText(files, fd, &file);
  std::string line;
  while (!TextAtEnd(&file)) {
    ReadTextLine(&file, &line);
    t->lines.push_back(line);
  }
  if (file.error) return Failed(name, file.error, err);
  t->whole = true;
  return true;
}

// |name| as known, or known again when it changed: one stat.
bool Refresh(TemplateFiles* files, const std::string& name, TemplateFile** t, std::string* err) {
  auto [it, fresh] = files->known.try_emplace(name);
  *t = &it->second;
  if (!fresh) {
    struct stat st;
    int error = 0;
    const bool there = StatIn(*files->dir, (*t)->exists ? (*t)->entry : name, &st, &error);
    if (!there && !IsMissingFile(error)) return Failed(name, error, err);
    if (there == (*t)->exists && (!there || StampOf(st) == (*t)->stamp)) return true;
  }
  if (Load(*files, name, *t, err)) return true;
  files->known.erase(it);
  return false;
}

}  // namespace

bool LookUpTemplate(TemplateFiles* files, const std::string& name, const TemplateFile** found,
                    std::string* err) {
  *found = nullptr;
  TemplateFile* t = nullptr;
  if (!Refresh(files, name, &t, err)) return false;
  if (t->exists) *found = t;
  return true;
}

bool ForEachTemplateLine(const TemplateFiles& files, const TemplateFile& t, const std::string& name,
                         const std::function<bool(const std::string&, int)>& each,
                         std::string* err) {
  int number = 0;
  if (t.whole) {
    for (const std::string& line : t.lines)
      if (!each(line, ++number)) return false;
    return true;
  }
  int error = 0;
  int fd = OpenRegularIn(*files.dir, t.entry, &error);
  if (fd < 0) return Failed(name, error, err);
  TextReader file;
  AdoptTemplateText(files, fd, &file);
  std::string line;
  while (!TextAtEnd(&file)) {
    ReadTextLine(&file, &line);
    if (!each(line, ++number)) return false;
  }
  return file.error == 0 || Failed(name, file.error, err);
}

bool ExpandTemplate(const TemplateFiles& files, const TemplateFile& t, const std::string& name,
                    TextWriter* out, const TemplateContext& ctx, std::string* err) {
  return ForEachTemplateLine(
      files, t, name,
      [&](const std::string& line, int) { return ExpandTemplateLine(out, line, ctx, err); }, err);
}
