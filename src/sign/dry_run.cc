#include "sign/dry_run.h"

#include <algorithm>

#include "platform/file.h"

bool WriteDryRunDiff(const Folder& program, const Message& m, const FileReplace& newText,
                     DiffForm form, const std::function<void(std::string_view)>& write,
                     Failure* failure) {
  DiffText oldText, text;
  if (m.inMemory)
    oldText.memory = m.text;
  else
    oldText.fd = m.file;
  text.fd = NewTextFile(newText);
  // The mail folder as found, below the program's folder.
  const std::string& top = program.shown;
  const std::string& mail = newText.dir->shown;
  const size_t below = top == "." ? 0 : top == "/" ? 1 : top.size() + 1;
  const std::string name = mail.substr(std::min(below, mail.size())) + "/" + m.entry;
  return WriteMessageDiff(oldText, text, name, form, write, failure);
}

bool MarkDiff(const Folder& program, const BidMark& mark, DiffForm form, std::string* diff,
              Failure* failure) {
  diff->clear();
  if (!mark.pending) return true;
  DiffText oldText, text;
  FileDescriptor file;
  int error = 0;
  if (mark.keep.exists) {
    if (!OpenRegularIn(program, mark.entry, &file, &error)) {
      *failure = FailureOf(error);
      return false;
    }
    oldText.fd = file;
  }
  text.memory = mark.serial;
  return WriteMessageDiff(oldText, text, mark.entry, form,
                          [diff](std::string_view piece) { *diff += piece; }, failure);
}
