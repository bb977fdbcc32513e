// Which records of QUAYNET.DMS a run signs, and with which callsigns.
#ifndef PENMARK_SIGN_SELECTION_H_
#define PENMARK_SIGN_SELECTION_H_

#include <array>
#include <cstddef>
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

#endif  // PENMARK_SIGN_SELECTION_H_
