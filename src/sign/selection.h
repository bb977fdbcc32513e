// Which records of QUAYNET.DMS a run signs, and with which callsigns.
#ifndef PENMARK_SIGN_SELECTION_H_
#define PENMARK_SIGN_SELECTION_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/options.h"
#include "core/record.h"

// The callsigns to sign a record with, in the order of the calls: the
// sender when the ACD rule selects the record, then each SUPCALL slot equal
// to the sender. The views are of the record's and the settings' own bytes.
struct SigningCalls {
  size_t count = 0;
  std::array<std::string_view, 1 + kSupCallSlots> calls;
};
// Only records with status 'H' or 'N' and a sender are ever selected.
SigningCalls SigningCallsigns(const DirectoryRecord& r, const SignerOptions& o);

// Whether a callsign field equals |call|: the first bytes compared before
// the rest, as most records of a scan are not the station's.
inline bool SameCall(std::string_view field, std::string_view call) {
  return field.size() == call.size() &&
         (field.empty() || (field[0] == call[0] && field.substr(1) == call.substr(1)));
}

// Whether SigningCallsigns gives |r| any call: what the scan asks of every
// record, without building the calls.
inline bool Selected(const DirectoryRecord& r, const SignerOptions& o) {
  if (r.status != 'H' && r.status != 'N') return false;
  // A record without a sender names no operator of the station.
  const std::string_view sender = FieldText(r.fromCall);
  if (sender.empty()) return false;
  if (o.acd && !FlagExcluded(r) && SameCall(sender, BidCall(r))) return true;
  if (o.supCalls[0].empty()) return false;
  for (const std::string& call : o.supCalls)
    if (SameCall(sender, call)) return true;
  return false;
}

#endif  // PENMARK_SIGN_SELECTION_H_
