#include "core/failure.h"

#include <cerrno>
#include <cstring>

namespace {

// The one name of NameWorkingUser: set at the start of a run, read by every
// text of a failure of rights after it.
std::string& WorkingUserName() {
  static std::string name;
  return name;
}

}  // namespace

bool IsMissingFile(int code) { return code == ENOENT || code == ENOTDIR || code == ENAMETOOLONG; }

bool IsLastingFault(int code) {
  return code == kErrorLineTooLong || code == kErrorTextAfterCtrlZ || code == kErrorNotRegular ||
         code == kErrorSymbolicLink || code == kErrorForeignLink;
}

std::string ErrorText(int code) {
  switch (code) {
    case kErrorLineTooLong:
      return "a line is longer than " + std::to_string(kMaxMessageLine) + " bytes";
    case kErrorTextAfterCtrlZ:
      return "text follows a Ctrl-Z";
    case kErrorNotRegular:
      return "not a regular file";
    case kErrorSymbolicLink:
      return "not a regular file: a symbolic link, in a directory that other users may write";
    case kErrorForeignLink:
      return "not a regular file: a hard link to a file that is not the directory owner's, in a "
             "directory that other users may write";
    case kErrorChanged:
      return "changed while it was being replaced";
    case kErrorGone:
      return "deleted or replaced by another file while it was being replaced";
    case kErrorNotOwner:
      return "belongs to another user";
    case kErrorNotGroup:
      return "belongs to a group of which this user is no member";
    case kErrorTwoWriters:
      return "was written by two writers while it was signed; what went into its old text is "
             "kept as PENMARK.OLD beside it";
    default:
      break;
  }
  const std::string reason = std::strerror(code);
  if ((code == EACCES || code == EPERM) && !WorkingUserName().empty())
    return reason + " (as user " + WorkingUserName() + ")";
  return reason;
}

Failure FailureOf(int code) { return Failure{code, ErrorText(code), IsLastingFault(code)}; }

Failure FailureOf(const std::string& what, int code) {
  Failure f = FailureOf(code);
  f.text = what + ": " + f.text;
  return f;
}

void NameWorkingUser(const std::string& name) { WorkingUserName() = name; }
