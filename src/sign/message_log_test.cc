/*
 * Checks the log texts letter by letter, since their dots and spacing decide where a line's end
 * lands on the screen.
 */
#include "sign/message_log.h"

#include <gtest/gtest.h>

namespace {

// The removal's dots put its end in the column of the same message's
// "Signed.".
TEST(MessageLog, RemovalDotsFollowTheCallsignLength) {
  EXPECT_EQ(RemovalText(42, 6), "Removing QUAYNET line in message #42.....");
  EXPECT_EQ(RemovalText(42, 5), "Removing QUAYNET line in message #42....");
  EXPECT_EQ(RemovalText(42, 2), "Removing QUAYNET line in message #42.");
  EXPECT_EQ(RemovalText(42, 1), "Removing QUAYNET line in message #42");
  // No callsign at all: the same line as for one letter, not a wrapped count of dots.
  EXPECT_EQ(RemovalText(42, 0), "Removing QUAYNET line in message #42");
  // Both ends start at column 40: 36 characters and 4 dots here, against 37 with the sentence's
  // own dot and 3 steps there.
  EXPECT_EQ((RemovalText(42, 5) + kRemovedEnd).find(kRemovedEnd),
            (SigningText(42, "AB1CD", "AB1CD.HDR", 3) + kSignedEnd).find(kSignedEnd) + 0u)
      << "the ends line up";
}

TEST(MessageLog, SkipsAndEnds) {
  EXPECT_EQ(AckSkipText(7) + kAckEnd, "Skipping ACK-message #7.");
  EXPECT_EQ(DirectiveSkipText(7), "Skipping message #7...(/SKIP in message)");
  EXPECT_EQ(AbortText(7), "Could not sign message #7...Aborted.");
  EXPECT_EQ(RuleSkipText(StationRule::kNoSign, 7, "AB1CD"), "Skipping message #7 (AB1CD in NOSIGN list).");
  // The recipient is passed here too but does not show.
  EXPECT_EQ(RuleSkipText(StationRule::kSevenPlus, 7, "AB1CD"), "Skipping message #7 (Message contains 7+).");
  // The sign of a negative number is kept.
  EXPECT_EQ(UnsignedText(-5) + ErrorLineText("No space left on device"),
            "Could not sign message #-5...* Error: No space left on device");
}

// The call's own templates say its callsign; any others their base.
TEST(MessageLog, NameInTheSigningLine) {
  // Pairs where the base equals the callsign take "using call", even when both are empty as in
  // ".HDR"; one that differs only in case does not.
  struct Case {
    const char* header;
    const char* callsign;
    const char* log;
  } cases[] = {
      {"AB1CD.HDR", "AB1CD", "Signing message #42 using call AB1CD..."},
      {"contest.hdr", "AB1CD", "Signing message #42 using file(s) 'CONTEST'..."},
      {"ab1cd.hdr", "AB1CD", "Signing message #42 using file(s) 'AB1CD'..."},
      {"SEVEN.HDR", "AB1CD", "Signing message #42 using file(s) 'SEVEN'..."},
      {".HDR", "", "Signing message #42 using call ..."},
  };
  // Two steps give three dots, the first being the sentence's own.
  for (const Case& c : cases) EXPECT_EQ(SigningText(42, c.callsign, c.header, 2), c.log);
}

}  // namespace
