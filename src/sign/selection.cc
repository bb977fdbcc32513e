#include "sign/selection.h"

#include <string>

namespace {

bool Selectable(const DirectoryRecord& r) { return r.status == 'H' || r.status == 'N'; }

}  // namespace

SigningCalls SigningCallsigns(const DirectoryRecord& r, const SignerOptions& o) {
  SigningCalls calls;
  if (!Selectable(r)) return calls;
  // A record without a sender names no operator of the station.
  const std::string_view sender = FieldText(r.fromCall);
  if (sender.empty()) return calls;
  if (o.acd && sender == BidCall(r) && !FlagExcluded(r)) calls.calls[calls.count++] = sender;
  if (!o.supCalls[0].empty())
    for (const std::string& call : o.supCalls)
      if (sender == call) calls.calls[calls.count++] = call;
  return calls;
}
