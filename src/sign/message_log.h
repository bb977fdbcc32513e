// Every line the log shows of one message, in one place. The passes only
// decide; the signing pipeline writes these lines once a call's outcome is in
// place. Each text is a line up to its end; where the end waits for the
// outcome ("Signed.", "Removed."), it is given apart.
#ifndef PENMARK_SIGN_MESSAGE_LOG_H_
#define PENMARK_SIGN_MESSAGE_LOG_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sign/directives.h"

constexpr char kSignedEnd[] = "Signed.";
constexpr char kRemovedEnd[] = "Removed.";
// What ends the line of an ACK message.
constexpr char kAckEnd[] = ".";

// "Skipping ACK-message #" and the number.
std::string AckSkipText(int32_t number);

// "Removing QUAYNET line in message #" with the number and
// |callsignLength| - 1 dots, which put its end in the column of the same
// message's "Signed.".
std::string RemovalText(int32_t number, size_t callsignLength);

// A "/SKIP" in the message.
std::string DirectiveSkipText(int32_t number);
// A "/FILE" whose templates are both missing: the run ends.
std::string AbortText(int32_t number);
// A message passed over by the NOSIGN or 7PLUS rules (|rule| not kSign);
// |toCall| is the record's recipient.
std::string RuleSkipText(StationRule rule, int32_t number, std::string_view toCall);

// "Signing message #" with the number, "using call" and |callsign| when the
// header template |headerName| is the call's own (its base is the callsign),
// else "using file(s)" and the base in capitals; a dot, and one for each of
// the |stepsDone| steps of the composing.
std::string SigningText(int32_t number, const std::string& callsign, const std::string& headerName,
                        int stepsDone);

// The line of a failure met before the call had a line of its own.
std::string UnsignedText(int32_t number);
// What follows the call's line when it fails (or stands alone after it).
std::string ErrorLineText(const std::string& reason);

// A message that the host keeps writing.
std::string LeftForNextRunText(int32_t number);

#endif  // PENMARK_SIGN_MESSAGE_LOG_H_
