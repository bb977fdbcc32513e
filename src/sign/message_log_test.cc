/*
 * Pins the exact wording, dots and spacing of the log lines, joining texts with the endings that
 * follow them in the log.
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
  // Length 0 must match length 1 rather than wrap around.
  EXPECT_EQ(RemovalText(42, 0), "Removing QUAYNET line in message #42");
  // Both ends start at offset 40: 36 characters and 4 dots for the removal, 37 characters (the
  // call's own dot included) and 3 step dots for the signing.
  EXPECT_EQ((RemovalText(42, 5) + kRemovedEnd).find(kRemovedEnd),
            (SigningText(42, "AB1CD", "AB1CD.HDR", 3) + kSignedEnd).find(kSignedEnd) + 0u)
      << "the ends line up";
}

TEST(MessageLog, SkipsAndEnds) {
  EXPECT_EQ(AckSkipText(7) + kAckEnd, "Skipping ACK-message #7.");
  EXPECT_EQ(DirectiveSkipText(7), "Skipping message #7...(/SKIP in message)");
  EXPECT_EQ(AbortText(7), "Could not sign message #7...Aborted.");
  EXPECT_EQ(RuleSkipText(StationRule::kNoSign, 7, "AB1CD"), "Skipping message #7 (AB1CD in NOSIGN list).");
  EXPECT_EQ(RuleSkipText(StationRule::kSevenPlus, 7, "AB1CD"), "Skipping message #7 (Message contains 7+).");
  EXPECT_EQ(UnsignedText(-5) + ErrorLineText("No space left on device"),
            "Could not sign message #-5...* Error: No space left on device");
  // With no steps done only the dot after the call remains, and the error follows it without a
  // space.
  EXPECT_EQ(SigningText(42, "AB1CD", "AB1CD.HDR", 0) + GoneText("MAIL/M42.MES"),
            "Signing message #42 using call AB1CD.* Error: file not found ! (MAIL/M42.MES)");
}

}  // namespace
