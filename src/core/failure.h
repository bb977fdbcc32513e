// Why something could not be done, carried from where that is known to
// where it is reported: its code, the text that says it, and whether trying
// again finds it again.
//
// A code is the system's error number (positive, as errno gives it) or one
// of the program's own (ProgramError, negative, so never one of the
// system's). Platform returns codes; everything above it speaks of them
// through this vocabulary.
#ifndef PENMARK_CORE_FAILURE_H_
#define PENMARK_CORE_FAILURE_H_

#include <cstddef>
#include <string>

// The longest line that a message may have to be rewritten whole.
constexpr size_t kMaxMessageLine = 65535;

enum ProgramError : int {
  // Faults of a message's text: trying again finds them again.
  kErrorLineTooLong = -1001,
  kErrorTextAfterCtrlZ = -1002,
  // A file of another kind than a regular file: it lasts.
  kErrorNotRegular = -1003,
  // A file changed while it was being replaced (or, in the moment of its
  // swap, another file took its name): the host wrote it.
  kErrorChanged = -1004,
  // A file was deleted, or another file took its name, while it was being
  // replaced: the host changed the folder it is in.
  kErrorGone = -1010,
  // A file that this process cannot give the owner or the group of the file
  // it replaces.
  kErrorNotOwner = -1005,
  kErrorNotGroup = -1006,
  // A host wrote into a file's old and new text at once while it was
  // replaced: the new one has its name, the old one is kept beside it.
  kErrorTwoWriters = -1007,
  // Not opened, in a folder that other users may write: a symbolic link,
  // and a file of more than one link that is not the folder owner's (its
  // other name may be anywhere, in a folder that only this user may read).
  // Faults of a file's kind, as kErrorNotRegular: they last.
  kErrorSymbolicLink = -1008,
  kErrorForeignLink = -1009,
};

struct Failure {
  int code = 0;      // the errno or the program's own code; 0 when the text alone tells
  std::string text;  // the reason, for the log and the alerts
  // The message's own text or kind is at fault: trying again finds the same,
  // so the message is reported and passed. Otherwise the machine failed,
  // and the run ends with the message as it was, for the next run.
  bool lasting = false;
};

// |code| says that the file is not there at all (ENOENT, ENOTDIR, and a
// name too long for the system, which no file can have).
bool IsMissingFile(int code);
// |code| is a fault of a message's own text or of a file's kind: the same
// on every try.
bool IsLastingFault(int code);
// The reason of |code|: the system's, as strerror gives it (with the user the
// run works as, when that user's rights were wanting), or the program's own.
std::string ErrorText(int code);
// The failure that |code| is: its code, its text, and whether it lasts.
Failure FailureOf(int code);
// The failure |code| of |what| (a file, a folder): "what: reason".
Failure FailureOf(const std::string& what, int code);

// The user the run works as, named in the text of a failure of rights:
// after a switch to the station's owner it is not the one who started the
// run. Told once the run knows it.
void NameWorkingUser(const std::string& name);

#endif  // PENMARK_CORE_FAILURE_H_
