/*
 * Runs a table of records and settings through the two selection rules, and checks the full list
 * of callsigns and the quick yes-or-no answer against the same row. A separate test covers a
 * sender field that has no terminator.
 */
#include "sign/selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "station.h"

namespace {

struct SelectionCase {
  const char* what;
  DirectoryRecord record;
  bool acd;
  // Fills the slots from 0 upwards; a row must not give more than kSupCallSlots, as the copying
  // loop does not check.
  std::vector<std::string> supCalls;
  std::vector<std::string> expected;
};

// Copies the views into strings for comparison, so the record and the options must still be alive
// here.
std::vector<std::string> Callsigns(const SigningCalls& calls) {
  std::vector<std::string> v;
  for (size_t i = 0; i < calls.count; ++i) v.emplace_back(calls.calls[i]);
  return v;
}

TEST(SigningCallsigns, AcdAndSupcallRules) {
  // Duplicates are expected to stay: with BID "7-AB1CD" and slots XY9Z and AB1CD, the ACD rule
  // adds the sender once and slot 1 adds it again, giving two entries.
  const SelectionCase cases[] = {
      {"ACD hit", MakeRecord(1, "CALL", "12345-CALL", 'N'), true, {}, {"CALL"}},
      {"ACD off", MakeRecord(1, "CALL", "12345-CALL", 'N'), false, {"OTHER"}, {}},
      {"held", MakeRecord(1, "CALL", "12345-CALL", 'H'), true, {}, {"CALL"}},
      {"BID without dash", MakeRecord(1, "CALL", "CALL", 'N'), true, {}, {"CALL"}},
      {"case differs", MakeRecord(1, "CALL", "12345-call", 'N'), true, {}, {}},
      {"status h", MakeRecord(1, "CALL", "1-CALL", 'h'), true, {"CALL"}, {}},
      {"status n", MakeRecord(1, "CALL", "1-CALL", 'n'), true, {"CALL"}, {}},
      {"status F", MakeRecord(1, "CALL", "1-CALL", 'F'), true, {"CALL"}, {}},
      {"excluded: ACD no, SUPCALL yes",
       MakeRecord(1, "CALL", "1-CALL", 'N', "ALL", "", "s", 0x01), true, {"CALL"}, {"CALL"}},
      {"both rules, ACD first", MakeRecord(1, "AB1CD", "7-AB1CD", 'N'), true,
       {"XY9Z", "AB1CD"}, {"AB1CD", "AB1CD"}},
      {"same call in two slots", MakeRecord(1, "AB1CD", "7-OTHER", 'N'), true,
       {"AB1CD", "X", "AB1CD"}, {"AB1CD", "AB1CD"}},
      {"SUPCALL only with ACD off", MakeRecord(1, "AB1CD", "7-AB1CD", 'N'), false, {"AB1CD"},
       {"AB1CD"}},
      {"first slot empty: SUPCALL rule off", MakeRecord(1, "AB1CD", "7-X", 'N'), true,
       {"", "AB1CD"}, {}},
      {"empty sender never selected", MakeRecord(1, "", "7-", 'N'), true, {"A"}, {}},
      {"empty sender, empty BID call", MakeRecord(1, "", "", 'N'), true, {}, {}},
  };
  for (const SelectionCase& c : cases) {
    // Fresh settings for each row, so no slot keeps a callsign from the row before.
    SignerOptions o;
    o.acd = c.acd;
    for (size_t i = 0; i < c.supCalls.size(); ++i) o.supCalls[i] = c.supCalls[i];
    EXPECT_EQ(Callsigns(SigningCallsigns(c.record, o)), c.expected) << c.what;
    // Ties Selected to the list: it must be true exactly when the list has an entry.
    EXPECT_EQ(Selected(c.record, o), !c.expected.empty()) << c.what;
  }
}

TEST(SigningCallsigns, SenderWithoutNulIsEmpty) {
  DirectoryRecord r = MakeRecord(1, "CALL", "1-CALL", 'N');
  std::memcpy(r.fromCall, "ABCDEFG", 7);  // no NUL: the empty value
  SignerOptions o;
  // Slot 0 equals the first six bytes of the field, so a reader that merely cut the field short
  // would select this record.
  o.supCalls[0] = "ABCDEF";
  EXPECT_EQ(SigningCallsigns(r, o).count, 0u);
  EXPECT_FALSE(Selected(r, o));
}

}  // namespace
