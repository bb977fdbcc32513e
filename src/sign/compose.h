// The signed message: header block, body with its reply lines reformatted,
// end-of-original rule, signature block, copy line and "/Ack".
#ifndef PENMARK_SIGN_COMPOSE_H_
#define PENMARK_SIGN_COMPOSE_H_

#include <cstdint>
#include <string>

#include "core/failure.h"
#include "platform/replace.h"
#include "sign/message.h"
#include "sign/signing_state.h"

// The 63-byte rule line after a quoted original.
extern const char kEndOfOriginalRule[];

enum class ComposeResult {
  kReady,   // |out| holds the whole signed text, not yet finished or renamed
  kGone,    // the message file is not there any more
  kFailed,  // a read, write or open failed: |failure| tells why
};

// Builds the signed text of |m| (its text as the earlier passes left it, read
// from its start) in |out|, a new temporary file PENMARK.$$$ in the mail
// directory that is to replace the message file. |stepsDone| counts the
// steps that were done, for the call's log line: the message found and read
// from its start, the header block, a signature template found. A template
// file that is not there gives no block; one that is there but cannot be
// read (or is no regular file) is a failure that names it.
ComposeResult WriteSignedMessage(SigningState* s, const Message& m, FileReplace* out, int* stepsDone,
                                 Failure* failure);

#endif  // PENMARK_SIGN_COMPOSE_H_
