// The signed message: header block, body with its reply lines reformatted,
// end-of-original rule, signature block, copy line and "/Ack".
#ifndef PENMARK_SIGN_COMPOSE_H_
#define PENMARK_SIGN_COMPOSE_H_

#include <cstdint>
#include <string>

#include "platform/replace.h"
#include "platform/text_reader.h"
#include "sign/signer.h"

// The 63-byte rule line after a quoted original.
extern const char kEndOfOriginalRule[];

enum class ComposeResult {
  kReady,   // |out| holds the whole signed text, not yet finished or renamed
  kGone,    // the message file is not there any more: its error line is written
  kFailed,  // a read, write or open failed; the reason is in |err|
  kUnfit,   // as kFailed, but the message's own text or kind is at fault
};

// What one call signs with.
struct SigningInput {
  int32_t number = 0;
  std::string callsign;
  std::string headerName;
  std::string signatureName;
  bool originalSeen = false;
  std::string messageEntry;  // the message file, as found in the mail directory
  int messageMode = -1;      // its permission bits
  // The message's text as the earlier passes left it, read from its start.
  TextReader* text = nullptr;
};

// Writes "Signing message #" with the number, the callsign or the files
// used, and the progress dots, and builds the signed text in |out|, a new
// temporary file PENMARK.$$$ in the mail directory. The log line is left
// open: the caller ends it with "Signed." once the text is in place. A
// template file that is not there gives no block; one that is there but
// cannot be read (or is no regular file) is a failure that names it.
ComposeResult WriteSignedMessage(Signer* s, const SigningInput& in, FileReplace* out,
                                 std::string* err);

#endif  // PENMARK_SIGN_COMPOSE_H_
