// Fuzzes the decoder of QUAYNET.DMS records and the choice of the callsigns
// a record is signed with.
//
// Input: kOptionBytes bytes that set the signing's options, then 128-byte
// records (a trailing fragment is not a record, as in the file). For each
// record the options' SUPCALL slots are taken from the record's own fields,
// so that the sender is matched often.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "core/record.h"
#include "sign/selection.h"

namespace {

constexpr size_t kOptionBytes = 1 + kSupCallSlots;

template <size_t N>
void CheckField(const char (&field)[N]) {
  const std::string_view text = FieldText(field);
  FUZZ_CHECK(text.size() < N);
  FUZZ_CHECK(text.find('\0') == std::string_view::npos);
}

bool SameRecord(const DirectoryRecord& a, const DirectoryRecord& b) {
  return a.msgType == b.msgType && a.status == b.status && a.number == b.number &&
         std::memcmp(a.toCall, b.toCall, sizeof a.toCall) == 0 &&
         std::memcmp(a.atBbs, b.atBbs, sizeof a.atBbs) == 0 &&
         std::memcmp(a.fromCall, b.fromCall, sizeof a.fromCall) == 0 &&
         std::memcmp(a.subject, b.subject, sizeof a.subject) == 0 && a.flags == b.flags &&
         std::memcmp(a.bid, b.bid, sizeof a.bid) == 0;
}

// The bytes of |raw| that a record holds, the bytes that are not read zeroed:
// what encoding the decoded record must give.
void ReadBytesOnly(const unsigned char* raw, unsigned char* out) {
  using namespace record_layout;
  std::memset(out, 0, kDirectoryRecordSize);
  auto keep = [&](size_t at, size_t n) { std::memcpy(out + at, raw + at, n); };
  keep(kMsgType, 1);
  keep(kStatus, 1);
  keep(kNumber, 4);
  keep(kToCall, sizeof DirectoryRecord::toCall);
  keep(kAtBbs, sizeof DirectoryRecord::atBbs);
  keep(kFromCall, sizeof DirectoryRecord::fromCall);
  keep(kSubject, sizeof DirectoryRecord::subject);
  keep(kFlags, 1);
  keep(kBid, sizeof DirectoryRecord::bid);
}

// Options from |opt|: bit 0 of the first byte is ACD; each further byte picks
// what its SUPCALL slot holds.
SignerOptions OptionsFor(const unsigned char* opt, const DirectoryRecord& rec) {
  SignerOptions o;
  o.acd = opt[0] & 1;
  for (size_t k = 0; k < kSupCallSlots; ++k) {
    std::string call;
    switch (opt[1 + k] & 3) {
      case 0: break;
      case 1: call = FieldText(rec.fromCall); break;
      case 2: call = BidCall(rec); break;
      case 3: call = FieldText(rec.toCall); break;
    }
    o.supCalls[k] = call.substr(0, kCallsignMax);
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kOptionBytes) return 0;
  const unsigned char* opt = data;
  for (size_t at = kOptionBytes; size - at >= kDirectoryRecordSize; at += kDirectoryRecordSize) {
    const unsigned char* raw = data + at;
    DirectoryRecord rec;
    DecodeDirectoryRecord(raw, &rec);

    CheckField(rec.toCall);
    CheckField(rec.atBbs);
    CheckField(rec.fromCall);
    CheckField(rec.subject);
    CheckField(rec.bid);
    const std::string_view serial = BidSerial(rec);
    FUZZ_CHECK(serial.size() < sizeof rec.bid);
    FUZZ_CHECK(serial.find('-') == std::string_view::npos);
    const std::string_view bidCall = BidCall(rec);
    FUZZ_CHECK(bidCall.size() < sizeof rec.bid);
    FUZZ_CHECK(bidCall.find('\0') == std::string_view::npos);

    unsigned char encoded[kDirectoryRecordSize];
    EncodeDirectoryRecord(rec, encoded);
    unsigned char expected[kDirectoryRecordSize];
    ReadBytesOnly(raw, expected);
    FUZZ_CHECK(std::memcmp(encoded, expected, kDirectoryRecordSize) == 0);
    DirectoryRecord again;
    DecodeDirectoryRecord(encoded, &again);
    FUZZ_CHECK(SameRecord(rec, again));

    const SignerOptions o = OptionsFor(opt, rec);
    const std::string_view sender = FieldText(rec.fromCall);
    const SigningCalls calls = SigningCallsigns(rec, o);
    if (rec.status != 'H' && rec.status != 'N') FUZZ_CHECK(calls.count == 0);
    FUZZ_CHECK(calls.count <= 1 + kSupCallSlots);
    // The scan's quick question gives the same answer.
    FUZZ_CHECK(Selected(rec, o) == (calls.count > 0));
    for (size_t i = 0; i < calls.count; ++i) {
      FUZZ_CHECK(!calls.calls[i].empty());
      FUZZ_CHECK(calls.calls[i] == sender);
    }
  }
  return 0;
}
