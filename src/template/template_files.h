// The header and signature files of the program's directory, as the run
// knows them: each looked up and read once, then looked at again with one
// stat per use and read again only when it changed.
#ifndef PENMARK_TEMPLATE_TEMPLATE_FILES_H_
#define PENMARK_TEMPLATE_TEMPLATE_FILES_H_

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/failure.h"
#include "platform/folder.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"
#include "platform/watched_file.h"
#include "template/expand.h"

struct TemplateFile {
  WatchedFile file;
  bool whole = false;              // |lines| holds all of it
  std::vector<std::string> lines;  // read by the 255-byte rule
};

struct TemplateFiles {
  const Folder* dir = nullptr;  // the program's directory
  // How the templates are written: CHARSET=UTF-8 makes every one UTF-8.
  OperatorText written = OperatorText::kMarked;
  std::unordered_map<std::string, TemplateFile> known;
};

// Files up to this size are kept in memory for the run.
constexpr size_t kTemplateFileKept = 1 << 20;

// The template file |name|, or null in |found| when there is none. False,
// with the reason (naming the file), when it is there but cannot be read.
bool LookUpTemplate(TemplateFiles* files, const std::string& name, const TemplateFile** found,
                    Failure* failure);
// Calls |each| with every line of the template |t| (found as |name|), in
// code page 437, and its number from 1, until |each| says false. False,
// with the reason, when it could not be read or |each| said false.
bool ForEachTemplateLine(const TemplateFiles& files, const TemplateFile& t, const std::string& name,
                         const std::function<bool(const std::string&, int)>& each,
                         Failure* failure);
// Writes every line of the template |t| (found as |name|), expanded. False,
// with the reason, when it or the quote file could not be read.
bool ExpandTemplate(const TemplateFiles& files, const TemplateFile& t, const std::string& name,
                    TextWriter* out, const TemplateContext& ctx, Failure* failure);

#endif  // PENMARK_TEMPLATE_TEMPLATE_FILES_H_
