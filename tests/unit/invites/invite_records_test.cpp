/*
 * Checks the invite records, token parsing and cap limits as plain values, with no backend: a test
 * builds a map, a text or a record by hand and compares what a reader, writer or parser makes of
 * it. linkDocument() supplies one valid link, and the link tests change a field of their own copy
 * to reach the case they want. Times are fixed constants and stateAt() is given its moment, so no
 * result depends on the clock. The readers differ in strictness: a link with a missing or mistyped
 * required field throws, while membership data that can't be used reads as no membership or falls
 * back to defaults.
 */
#include "features/invites/domain/invite_records.h"
#include "core/firestore/timestamp_converter.h"
#include "features/invites/domain/invite_fields.h"
#include "features/invites/domain/invite_limits.h"
#include "features/invites/domain/invite_link.h"
#include "features/invites/domain/membership.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

using fb::firestore::MapValue;
using fb::firestore::Timestamp;
using fb::firestore::Value;

const QString kToken = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ_-01234");  // 43
const QDateTime kCreated = QDateTime::fromString("2030-01-01T00:00:00Z", Qt::ISODate);
const QDateTime kExpires = QDateTime::fromString("2030-01-08T00:00:00Z", Qt::ISODate);

// Builds a new map on each call, so a test can change its copy without touching another's.
// anonymous and revokedAt are absent, and the checks for defaults rely on that.
MapValue linkDocument() {
  return MapValue{{"linkId", "L1"},
                  {"token", kToken},
                  {"cap", 10},
                  {"uses", 3},
                  {"createdAt", Timestamp::fromDateTime(kCreated)},
                  {"expiresAt", Timestamp::fromDateTime(kExpires)}};
}

TEST(InviteLinkReader, ReadsTimestampsAndIsoTextAlikeWithDefaults) {
  const InviteLink fromDocument = InviteLink::fromJson(linkDocument());
  MapValue result = linkDocument();
  // One text has milliseconds and the other none; both must give the same instants as the
  // Timestamps.
  result["createdAt"] = "2030-01-01T00:00:00.000Z";
  result["expiresAt"] = "2030-01-08T00:00:00Z";
  const InviteLink fromResult = InviteLink::fromJson(result);
  EXPECT_EQ(fromDocument, fromResult);
  EXPECT_EQ(fromDocument.createdAt, kCreated);
  EXPECT_FALSE(fromDocument.anonymous);
  EXPECT_EQ(fromDocument.revokedAt, std::nullopt);

  MapValue noUses = linkDocument();
  noUses.erase("uses");
  EXPECT_EQ(InviteLink::fromJson(noUses).uses, 0);
  MapValue fractional = linkDocument();
  // A fraction is cut off, not rounded: 4.7 gives 4.
  fractional["cap"] = 4.7;
  EXPECT_EQ(InviteLink::fromJson(fractional).cap, 4);
}

TEST(InviteLinkReader, RefusesMissingAndMistypedFields) {
  struct Case {
    const char* name;
    const char* key;
    Value value;  // null: removed
  };
  const std::vector<Case> cases = {
      {"no createdAt", "createdAt", Value()},
      {"no token", "token", Value()},
      {"cap as text", "cap", Value("10")},
      {"anonymous as text", "anonymous", Value("yes")},
      {"expiresAt as a number", "expiresAt", Value(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapValue doc = linkDocument();
    // A null value marks a key to remove, so this table can't express a stored null.
    // linkDocument() has no anonymous, so that case adds the key: leaving it out is allowed, text
    // in it isn't.
    if (c.value.isNull())
      doc.erase(c.key);
    else
      doc[c.key] = c.value;
    EXPECT_ANY_THROW(InviteLink::fromJson(doc));
  }
}

TEST(InviteLinkState, RevokedThenExpiredThenByUses) {
  InviteLink link = InviteLink::fromJson(linkDocument());
  // One second before the end, so only uses against the cap of 10 decides: 9 is active, 10 is
  // full, and 12, above the cap, is still full.
  const QDateTime before = kExpires.addSecs(-1);
  link.uses = 9;
  EXPECT_EQ(link.stateAt(before), InviteLinkState::active);
  link.uses = 10;
  EXPECT_EQ(link.stateAt(before), InviteLinkState::full);
  link.uses = 12;
  EXPECT_EQ(link.stateAt(before), InviteLinkState::full);
  // The end itself already counts as expired, and expired outranks full, as uses is still 12.
  // Revocation outranks both, even three days after the end.
  EXPECT_EQ(link.stateAt(kExpires), InviteLinkState::expired);
  link.revokedAt = kCreated;
  EXPECT_EQ(link.stateAt(kExpires.addDays(3)), InviteLinkState::revoked);
}

TEST(InviteRecordText, CredentialsAreRedacted) {
  const InviteLink link = InviteLink::fromJson(linkDocument());
  // Ids stay in the text and credentials don't; a field added to toString() has to keep that
  // split.
  EXPECT_FALSE(link.toString().contains(kToken));
  EXPECT_TRUE(link.toString().contains("L1"));
  const InviteSeat seat{.seatId = "S1", .customToken = "eyJsecret", .expiresAt = kExpires};
  EXPECT_FALSE(seat.toString().contains("eyJsecret"));
  EXPECT_TRUE(seat.toString().contains("S1"));
}

TEST(InviteResultReaders, PreviewAllowanceAndJoinResult) {
  // A status text the reader doesn't know becomes unknown, but a missing or null status throws.
  EXPECT_EQ(InvitePreview::fromJson(MapValue{{"status", "paused"}}).status, InviteLinkStatus::unknown);
  EXPECT_EQ(InvitePreview::fromJson(MapValue{{"status", "full"}}).status, InviteLinkStatus::full);
  EXPECT_FALSE(InvitePreview::fromJson(MapValue{{"status", "valid"}}).isRoot);
  EXPECT_ANY_THROW(InvitePreview::fromJson(MapValue{{"isRoot", true}}));
  EXPECT_ANY_THROW(InvitePreview::fromJson(MapValue{{"status", Value()}}));

  const MapValue allowance{{"limit", 3.9}, {"used", 1}, {"remaining", 2}, {"reserved", 0}, {"available", 2}};
  EXPECT_EQ(InviteAllowance::fromJson(allowance).limit, 3);
  EXPECT_EQ(InviteAllowance::fromJson(allowance).nextInviteAt, std::nullopt);
  MapValue numberNext = allowance;
  // nextInviteAt may be missing, yet a number in its place throws instead of reading as missing.
  numberNext["nextInviteAt"] = 17;
  EXPECT_ANY_THROW(InviteAllowance::fromJson(numberNext));

  const auto joined = InviteJoinResult::fromJson(MapValue{{"depth", 2.0}, {"invitedByName", "Ann"}});
  EXPECT_EQ(joined.depth, 2);
  EXPECT_EQ(joined.invitedByName, "Ann");
  EXPECT_FALSE(joined.alreadyMember);
}

TEST(InviteRecordJson, WritersRoundTripThroughTheReaders) {
  const InviteLink link = InviteLink::fromJson(linkDocument());
  EXPECT_EQ(InviteLink::fromJson(link.toJson()), link);
  const InvitePreview preview{.status = InviteLinkStatus::valid, .inviterName = "Ann", .expiresAt = kExpires};
  EXPECT_EQ(InvitePreview::fromJson(preview.toJson()), preview);
  const InviteSeat seat{.seatId = "S1", .customToken = "t", .expiresAt = kExpires};
  EXPECT_EQ(InviteSeat::fromJson(seat.toJson()), seat);
}

TEST(InviteTokens, ShapeAndTokenInPastedText) {
  EXPECT_TRUE(isInviteTokenShape(kToken));
  EXPECT_FALSE(isInviteTokenShape(kToken + " "));
  // A regular expression ending in $ can also match before a final newline; this case holds the
  // check to the whole text.
  EXPECT_FALSE(isInviteTokenShape(kToken + "\n"));
  EXPECT_FALSE(isInviteTokenShape(kToken.left(42)));
  EXPECT_FALSE(isInviteTokenShape(kToken.left(42) + "!"));

  const QString link = "https://larkspan.app/invite/" + kToken;
  struct Case {
    const char* name;
    QString text;
    std::optional<QString> token;
  };
  // A run of token characters must be exactly 43 long. With a Z after it the link's run is 44 and
  // is refused, not cut to the first 43, while a question mark, a slash or a blank ends the run
  // and the token is taken.
  const std::vector<Case> cases = {
      {"bare token with blanks", "  " + kToken + "\t", kToken},
      {"44 token characters", kToken + "x", std::nullopt},
      {"link with a query", link + "?utm=1", kToken},
      {"link whose path goes on with a token character", link + "Z", std::nullopt},
      {"link ending in a slash", link + "/", kToken},
      {"message around the link", "Join me! " + link + " see you there", kToken},
      {"42 characters after /invite/", "https://larkspan.app/invite/" + kToken.left(42), std::nullopt},
      {"no link", "hello", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseInviteToken(c.text), c.token);
  }
}

TEST(InviteLimits, CapsAtTheirBounds) {
  EXPECT_EQ(InviteLimits::clampCap(0), 1);
  EXPECT_EQ(InviteLimits::clampCap(-5), 1);
  EXPECT_EQ(InviteLimits::clampCap(1), 1);
  EXPECT_EQ(InviteLimits::clampCap(10000), 10000);
  EXPECT_EQ(InviteLimits::clampCap(25000), 10000);

  // 9007199254740991 is 2^53 - 1, the highest accepted cap; one more is refused, as is a number
  // too long for 64 bits. Outer blanks, a plus sign and a 0x prefix are accepted, so 0x10 reads as
  // 16.
  const std::vector<std::pair<QString, std::optional<qint64>>> groupCaps = {
      {"0", std::nullopt},
      {"-3", std::nullopt},
      {"2.5", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"9007199254740992", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"12abc", std::nullopt},
      {"9007199254740991", 9007199254740991},
      {" +25 ", 25},
      {"1", 1},
      {"0x10", 16},
  };
  for (const auto& [text, expected] : groupCaps) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(InviteLimits::parseGroupCap(text), expected);
  }
}

TEST(MembershipRecord, FromAccountData) {
  const Timestamp joined = Timestamp::fromDateTime(kCreated);
  struct Case {
    const char* name;
    std::optional<MapValue> data;
    std::optional<Membership> expected;
  };
  // joinedAt decides: without a Timestamp in it there is no membership, and ISO text, which the
  // link reader takes, won't do. The other mistyped fields here only fall back to their defaults,
  // so isAdmin as text grants nothing.
  const std::vector<Case> cases = {
      {"no document", std::nullopt, std::nullopt},
      {"no joinedAt", MapValue{{"isAdmin", true}}, std::nullopt},
      {"null joinedAt", MapValue{{"joinedAt", Value()}}, std::nullopt},
      {"joinedAt as ISO text", MapValue{{"joinedAt", "2030-01-01T00:00:00Z"}}, std::nullopt},
      {"isAdmin as text", MapValue{{"joinedAt", joined}, {"isAdmin", "true"}},
       Membership{.uid = "u1", .joinedAt = kCreated}},
      {"invitedByName as a number",
       MapValue{{"joinedAt", joined}, {"invitedByUid", "u0"}, {"invitedByName", 5}},
       Membership{.uid = "u1", .joinedAt = kCreated, .invitedByUid = "u0"}},
      {"a whole record",
       MapValue{{"joinedAt", joined},
                {"invitedByUid", "u0"},
                {"invitedByName", "Ann"},
                {"isAdmin", true},
                {"other", 1}},
       Membership{
           .uid = "u1", .joinedAt = kCreated, .invitedByUid = "u0", .invitedByName = "Ann", .isAdmin = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The uid comes from the argument; none of the documents holds one.
    EXPECT_EQ(Membership::fromAccountData("u1", c.data), c.expected);
  }
}

}  // namespace
}  // namespace larkspan
