/*
 * Builds the wording of a message's log lines as plain strings, with no line feed and no state
 * kept between calls.
 */
#include "sign/message_log.h"

#include "pc/letter_case.h"

namespace {

std::string Numbered(const char* text, int32_t number) { return text + std::to_string(number); }

}  // namespace

std::string AckSkipText(int32_t number) { return Numbered("Skipping ACK-message #", number); }

std::string RemovalText(int32_t number, size_t callsignLength) {
  std::string text = Numbered("Removing QUAYNET line in message #", number);
  // The length is unsigned, so without this test a length of 0 would wrap to a huge count; 6 gives
  // five dots, 1 and 0 give none.
  if (callsignLength > 1) text.append(callsignLength - 1, '.');
  return text;
}

std::string DirectiveSkipText(int32_t number) {
  return Numbered("Skipping message #", number) + "...(/SKIP in message)";
}

std::string AbortText(int32_t number) { return UnsignedText(number) + "Aborted."; }

std::string RuleSkipText(StationRule rule, int32_t number, std::string_view toCall) {
  const std::string start = Numbered("Skipping message #", number);
  // Any rule but kSevenPlus falls through to the NOSIGN text.
  if (rule == StationRule::kSevenPlus) return start + " (Message contains 7+).";
  return start + " (" + std::string(toCall) + " in NOSIGN list).";
}

std::string SigningText(int32_t number, const std::string& callsign, const std::string& headerName,
                        int stepsDone) {
  std::string text = Numbered("Signing message #", number);
  // With no dot in the name, find gives npos and the whole name is the base.
  const std::string base = headerName.substr(0, headerName.find('.'));
  // Case counts here: "ab1cd" is not "AB1CD", though the other branch then shows it in capitals.
  if (base == callsign)
    text += " using call " + callsign + ".";
  else
    text += " using file(s) '" + UpperCase(base) + "'.";
  // A negative count would become huge in the cast.
  text.append(static_cast<size_t>(stepsDone), '.');
  return text;
}

std::string UnsignedText(int32_t number) { return Numbered("Could not sign message #", number) + "..."; }

std::string ErrorLineText(const std::string& reason) { return "* Error: " + reason; }

std::string LeftForNextRunText(int32_t number) {
  return Numbered("Message #", number) + " is being written by the host; left for the next run.";
}
