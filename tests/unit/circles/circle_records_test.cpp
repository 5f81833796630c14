/*
 * Checks how circle records are read from document maps, which names a circle may have, and which
 * message a failed request shows. The record tests start from a smallest valid map and change one
 * field at a time through with() and without(), so a failure points at that field. The name and
 * failure tests run tables whose rows also fix which rule wins when several apply. No network or
 * database is involved: documents and exceptions are built in memory.
 */
#include "core/desktop/windows_functions.h"
#include "features/circles/domain/circle.h"
#include "features/circles/domain/circle_failure.h"
#include "features/circles/domain/circle_names.h"

#include <gtest/gtest.h>
#include <QJsonObject>

namespace larkspan {
namespace {

using fb::firestore::MapValue;
using fb::firestore::Timestamp;
using fb::firestore::Value;

// The nanoseconds end in 789, below what a microsecond can hold, so a read that rounded up would
// give 124 at the end instead of 123 and 456.
const Timestamp kAt(1700000000, 123456789);

// Holds only the fields an inbox entry cannot do without; the tests add to it or take from it.
MapValue inboxDoc() {
  return MapValue{{"id", "c1"}, {"name", "Book club"}, {"updatedAt", kAt}};
}

// Takes the map by value and returns the changed copy, so one base document can serve many cases.
// An existing key is replaced.
MapValue with(MapValue map, const QString& key, Value value) {
  map[key] = std::move(value);
  return map;
}

MapValue without(MapValue map, const QString& key) {
  map.erase(key);
  return map;
}

TEST(CircleRecords, AnInboxEntryWithOnlyItsRequiredFieldsReadsWithTheDefaults) {
  const CircleInbox entry = CircleInbox::fromJson(inboxDoc());
  EXPECT_EQ(entry.id, "c1");
  EXPECT_EQ(entry.unreadCount, 0);
  EXPECT_FALSE(entry.muted);
  EXPECT_FALSE(entry.hidden);
  EXPECT_EQ(entry.archivedAt, std::nullopt);
  EXPECT_EQ(entry.eventEndsAt, std::nullopt);
  EXPECT_EQ(entry.lastMessagePreview, std::nullopt);
  EXPECT_EQ(entry.directPartnerUid, std::nullopt);
  // Microseconds kept, the nanoseconds beyond them dropped.
  EXPECT_EQ(entry.updatedAt.microsSinceEpoch(), 1700000000123456LL);
  // Writing the entry out and reading it back must lose nothing, including the fields that were
  // filled by defaults.
  EXPECT_EQ(CircleInbox::fromJson(entry.toJson()), entry);
}

TEST(CircleRecords, CountsAreTruncatedTowardZero) {
  // Truncation and rounding down agree for 2.9 but not for -2.9, which gives -2 here and would
  // give -3 if rounded down.
  EXPECT_EQ(CircleInbox::fromJson(with(inboxDoc(), "unreadCount", 2.9)).unreadCount, 2);
  EXPECT_EQ(CircleInbox::fromJson(with(inboxDoc(), "unreadCount", -2.9)).unreadCount, -2);
  EXPECT_EQ(CircleInbox::fromJson(with(inboxDoc(), "unreadCount", 7)).unreadCount, 7);
  const MapValue circle{
      {"id", "c1"}, {"name", "N"}, {"isDirect", false}, {"memberCount", 3.0}, {"createdAt", kAt}};
  EXPECT_EQ(Circle::fromJson(circle).memberCount, 3);
  // 1e300 is far outside int64_t, where a plain cast has undefined behaviour, so the read has to
  // clamp to the largest value.
  EXPECT_EQ(Circle::fromJson(with(circle, "photoCount", 1e300)).photoCount,
            std::numeric_limits<int64_t>::max());
}

TEST(CircleRecords, AMistypedOrMissingFieldFailsTheReadRatherThanFallingBack) {
  const MapValue circle{
      {"id", "c1"}, {"name", "N"}, {"isDirect", false}, {"memberCount", 1}, {"createdAt", kAt}};
  const MapValue member{{"uid", "u1"}, {"joinedAt", kAt}};
  const MapValue invitation{{"id", "c1"},           {"invitationId", "i1"},   {"name", "N"},
                            {"invitedByUid", "u2"}, {"invitedByName", "Ann"}, {"createdAt", kAt}};
  const MapValue activity{{"id", "a1"}, {"kind", "join"}, {"createdAt", kAt}};
  struct Case {
    const char* name;
    std::function<void()> read;
  };
  // Each row breaks one field of a valid document. A field that has a default when absent, such as
  // muted or unreadCount, must still throw when it is present with the wrong type. The lambdas
  // capture the maps above by reference, so they have to run within this test.
  const std::vector<Case> cases = {
      {"muted holding text", [&] { CircleInbox::fromJson(with(inboxDoc(), "muted", "true")); }},
      {"archivedAt holding a text date",
       [&] { CircleInbox::fromJson(with(inboxDoc(), "archivedAt", "2024-01-01")); }},
      {"unreadCount holding text", [&] { CircleInbox::fromJson(with(inboxDoc(), "unreadCount", "3")); }},
      {"unreadCount not a number",
       [&] { CircleInbox::fromJson(with(inboxDoc(), "unreadCount", std::nan(""))); }},
      {"hidden holding a number", [&] { CircleInbox::fromJson(with(inboxDoc(), "hidden", 1)); }},
      {"updatedAt missing", [&] { CircleInbox::fromJson(without(inboxDoc(), "updatedAt")); }},
      {"name null", [&] { CircleInbox::fromJson(with(inboxDoc(), "name", Value())); }},
      {"isDirect missing", [&] { Circle::fromJson(without(circle, "isDirect")); }},
      {"memberCount null", [&] { Circle::fromJson(with(circle, "memberCount", Value())); }},
      {"photoPath a number", [&] { Circle::fromJson(with(circle, "photoPath", 5)); }},
      {"member without its uid field", [&] { CircleMember::fromJson(without(member, "uid")); }},
      {"invitation without inviter name",
       [&] { CircleInvitation::fromJson(without(invitation, "invitedByName")); }},
      {"activity count holding text", [&] { CircleActivity::fromJson(with(activity, "count", "2")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.read(), CircleFormatException);
  }
}

TEST(CircleRecords, MembersDefaultTheirRoleAndReadNoId) {
  // The map carries an id beside the uid and no role: the id must not replace the uid, and the
  // role falls back to "member".
  const CircleMember member =
      CircleMember::fromJson(MapValue{{"id", "ignored"}, {"uid", "u1"}, {"joinedAt", kAt}});
  EXPECT_EQ(member.role, "member");
  EXPECT_EQ(member.uid, "u1");
  EXPECT_TRUE(member.toString().startsWith("CircleMember(uid: u1, role: member"));
}

TEST(CircleRecords, EqualRecordsHashAlikeAndATextFormNamesEveryField) {
  const Circle a = Circle::fromJson(
      MapValue{{"id", "c1"}, {"name", "N"}, {"isDirect", true}, {"memberCount", 2}, {"createdAt", kAt}});
  Circle b = a;
  EXPECT_EQ(qHash(a), qHash(b));
  // Changing a single field must be enough to make two records unequal.
  b.photoCount = 1;
  EXPECT_NE(a, b);
  EXPECT_TRUE(
      a.toString().startsWith("Circle(id: c1, name: N, photoPath: null, createdBy: null, isDirect: true"));
}

TEST(CircleNames, TheChecksComeInTheirOrder) {
  // One code point outside the basic plane, stored as two UTF-16 units. Eighty of them are 160
  // units long and must still pass, so the limit cannot be a plain QString length.
  const QString emoji = QString::fromUcs4(U"\U0001F600");
  struct Case {
    QString name;
    std::optional<QString> error;
  };
  const std::optional<QString> kEmpty = QStringLiteral("Give this circle a name.");
  const std::optional<QString> kLong = QStringLiteral("Use 80 characters or fewer.");
  const std::optional<QString> kControl =
      QStringLiteral("Use a name without line breaks or control characters.");
  // The order is empty, then too long, then control characters. Emptiness and length are judged on
  // the trimmed name, but control characters on the name as typed: "\n" alone is empty, while
  // "Clean name\n" is refused for its line break. U+0085 and U+007F count as control characters;
  // U+00A0 and U+2028 do not.
  const std::vector<Case> cases = {
      {"   ", kEmpty},
      {"\n", kEmpty},
      {"\uFEFF ", kEmpty},
      {emoji.repeated(80), std::nullopt},
      {emoji.repeated(81), kLong},
      {QString("x").repeated(80) + "\t", kControl},  // trimmed to 80: the tab is then what refuses it
      {QString("x").repeated(40) + "\t" + QString("x").repeated(40), kLong},  // the length comes first
      {"Clean name\n", kControl},
      {"a\u0085b", kControl},
      {"a\u007Fb", kControl},
      {"a\u00A0b", std::nullopt},
      {"a\u2028b", std::nullopt},
      {"  Book club  ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    EXPECT_EQ(circleNameError(c.name), c.error);
  }
}

TEST(CircleNames, DirectCircleNamesJoinTrimmedNamesAndCutAt80) {
  EXPECT_EQ(directCircleName(" Ann ", "Bob "), "Ann & Bob");
  // 77 letters and " & Bob" make 83 characters. Cutting at 80 leaves "& " at the end, and the
  // space left over is trimmed, so the result has 79.
  const QString longName = QString("a").repeated(77);
  EXPECT_EQ(directCircleName(longName, "Bob"), longName + " &");
  EXPECT_EQ(directCircleName("Me", "Bob"), "Me & Bob");
  // An empty uid is not refused; it leaves the bare prefix.
  EXPECT_EQ(connectionsCircleOf(""), "people_");
  EXPECT_EQ(connectionsCircleOf("u1"), "people_u1");
  EXPECT_TRUE(isConnectionsCircle("people_u1"));
  // The prefix is compared with its case.
  EXPECT_FALSE(isConnectionsCircle("People_u1"));
}

// Builds the exception as a pointer without throwing it, the form circleFailureFor() takes.
// Undefined details stand for a failure that carries none.
std::exception_ptr callableFailure(QString code, QJsonValue details = QJsonValue::Undefined) {
  return std::make_exception_ptr(WindowsFunctionsException(std::move(code), "m", std::move(details)));
}

QJsonObject reason(const char* text) {
  return QJsonObject{{"reason", text}};
}

// A known reason in the details decides the message whatever the code is; the code counts only
// when there is no such reason. Failures with a known reason cannot be retried, nor can a missing
// sign-in, while unreachable and general failures can.
TEST(CircleFailureTable, ReasonsComeBeforeCodes) {
  const QString kGeneral = "Something went wrong. Try this request again.";
  const QString kUnreachable = "Could not reach Larkspan. Your request is saved here; try again.";
  const QString kPeople = "One of these people is no longer available. Check your connections.";
  const QString kSignIn = "Sign in with a verified member account to continue.";
  struct Case {
    const char* name;
    std::exception_ptr error;
    QString message;
    bool retryable;
  };
  // Some rows differ in one respect only. The code "unavailable" gives the people message with the
  // reason "unavailable", but the unreachable message without details or with details that are a
  // text instead of an object. The same code from "firestore" instead of "functions" gives the
  // general message.
  const std::vector<Case> cases = {
      {"circle-full", callableFailure("failed-precondition", reason("circle-full")),
       "This circle has reached 250 people.", false},
      {"invalid-name", callableFailure("invalid-argument", reason("invalid-name")),
       QString::fromUtf8("Use a name of 1\u201380 characters without line breaks."), false},
      {"invalid-photo", callableFailure("invalid-argument", reason("invalid-photo")),
       "That photo could not be used. Choose a JPEG, PNG or WebP photo.", false},
      {"not-in-circle", callableFailure("permission-denied", reason("not-in-circle")),
       "You are no longer in this circle.", false},
      {"invitation-unavailable", callableFailure("not-found", reason("invitation-unavailable")),
       "This invitation is no longer available.", false},
      {"id-conflict", callableFailure("already-exists", reason("id-conflict")),
       "This request has already been used. Return to your circles.", false},
      {"reason unavailable with code unavailable", callableFailure("unavailable", reason("unavailable")),
       kPeople, false},
      {"invalid-members", callableFailure("invalid-argument", reason("invalid-members")), kPeople, false},
      {"not-verified", callableFailure("permission-denied", reason("not-verified")), kSignIn, false},
      {"not-member", callableFailure("permission-denied", reason("not-member")), kSignIn, false},
      {"no-profile", callableFailure("failed-precondition", reason("no-profile")), kSignIn, false},
      {"unauthenticated", callableFailure("unauthenticated"), kSignIn, false},
      {"code unavailable, no details", callableFailure("unavailable"), kUnreachable, true},
      {"deadline-exceeded", callableFailure("deadline-exceeded"), kUnreachable, true},
      {"permission-denied, no reason", callableFailure("permission-denied"), kGeneral, true},
      {"details a text", callableFailure("unavailable", QJsonValue("circle-full")), kUnreachable, true},
      {"unknown reason", callableFailure("internal", reason("something-new")), kGeneral, true},
      {"functions failure without details",
       std::make_exception_ptr(fb::Exception("functions", "unavailable", "m")), kUnreachable, true},
      {"document database failure", std::make_exception_ptr(fb::Exception("firestore", "unavailable", "m")),
       kGeneral, true},
      {"format failure", std::make_exception_ptr(CircleFormatException("Invalid circle response")), kGeneral,
       true},
      {"state failure", std::make_exception_ptr(std::logic_error("x")), kGeneral, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CircleFailure failure = circleFailureFor(c.error);
    EXPECT_EQ(failure.message(), c.message);
    EXPECT_EQ(failure.retryable(), c.retryable);
  }
  // The code "x" is not a known one, so the reason alone produces this failure.
  const CircleFailure full = circleFailureFor(callableFailure("x", reason("circle-full")));
  // A failure that has already been translated comes back unchanged, so translating twice does no
  // harm.
  EXPECT_EQ(circleFailureFor(std::make_exception_ptr(full)), full);
}

}  // namespace
}  // namespace larkspan
