/*
 * Collects one record's signing callsigns, making the same tests as Selected in the header, so a
 * change to either rule belongs in both places.
 */
#include "sign/selection.h"

SigningCalls SigningCallsigns(const DirectoryRecord& r, const SignerOptions& o) {
  SigningCalls calls;
  if (r.status != 'H' && r.status != 'N') return calls;
  const std::string_view sender = FieldText(r.fromCall);
  if (sender.empty()) return calls;
  if (o.acd && !FlagExcluded(r) && SameCall(sender, BidCall(r))) calls.calls[calls.count++] = sender;
  // An empty first slot switches off the whole list, whatever later slots hold.
  if (!o.supCalls[0].empty())
    for (const std::string& call : o.supCalls)
      if (SameCall(sender, call)) calls.calls[calls.count++] = call;
  return calls;
}
