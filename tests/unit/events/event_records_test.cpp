// The event records and their readers, the form checks and the calendar rules in the machine's own zone
// (pinned to UTC by the cases that need it through fixed local dates).

#include "features/events/domain/circle_event.h"
#include "features/events/domain/event_calendar.h"
#include "features/events/domain/event_texts.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

using fb::firestore::MapValue;
using fb::firestore::Timestamp;
using fb::firestore::Value;

// Repeats whole pieces, so the resulting length in code points is times the piece's own count;
// zero or fewer times gives an empty string.
QString repeated(const QString& piece, int times) {
  QString out;
  for (int i = 0; i < times; ++i)
    out += piece;
  return out;
}

TEST(EventTexts, TitlesAndPlacesCountCodePointsAfterTrimming) {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\x89");  // one code point, two UTF-16 units
  const QString flag =
      QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");  // two code points, one character
  struct Case {
    const char* what;
    QString title;
    std::optional<QString> expected;
  };
  // The emoji rows rule out counting UTF-16 units: 80 emoji are 160 units and still pass. The flag
  // rows rule out counting visible characters: 80 flags are 160 code points and fail, while 40
  // flags make exactly 80. The padded row is 84 long before trimming.
  const std::vector<Case> titles = {
      {"spaces only", "   \t ", "Give this get-together a name."},
      {"empty", "", "Give this get-together a name."},
      {"80 one-code-point emoji", repeated(emoji, 80), std::nullopt},
      {"81 emoji", repeated(emoji, 81), "Use 80 characters or fewer."},
      {"80 letters padded with spaces", "  " + repeated("a", 80) + "  ", std::nullopt},
      {"80 flags of two code points", repeated(flag, 80), "Use 80 characters or fewer."},
      {"40 flags", repeated(flag, 40), std::nullopt},
  };
  for (const auto& c : titles) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(eventTitleError(c.title), c.expected);
  }
  EXPECT_EQ(eventPlaceError(repeated("p", 120)), std::nullopt);
  EXPECT_EQ(eventPlaceError(repeated("p", 121)), "Use 120 characters or fewer.");
  // A blank place is accepted, whereas a blank title is an error.
  EXPECT_EQ(eventPlaceError("   "), std::nullopt);
  EXPECT_EQ(eventPlaceError(repeated(flag, 120)), "Use 120 characters or fewer.");
}

// The time is the same fixed value for each answer, so comparisons depend on the uid and status
// alone.
Rsvp answer(const QString& uid, RsvpStatus status) {
  return Rsvp{uid, status, DateTime::fromMicrosSinceEpoch(1)};
}

TEST(EventRsvps, SummaryCountsGoingAndMaybeInOrder) {
  EXPECT_EQ(EventRsvps().summary(), QString::fromUtf8("0 going \u00b7 0 maybe"));
  std::vector<Rsvp> answers;
  for (const char* uid : {"a", "b", "c", "d", "e"})
    answers.push_back(answer(uid, RsvpStatus::going));
  answers.push_back(answer("f", RsvpStatus::declined));
  // Placed between b and c, giving a, b, m, c, d, e, f. Picking out those going must skip m and
  // keep the order, so index 2 is c.
  answers.insert(answers.begin() + 2, answer("m", RsvpStatus::maybe));
  const EventRsvps rsvps(answers, RsvpStatus::going);
  // The declined answer from f is left out of the summary but can still be counted on its own.
  EXPECT_EQ(rsvps.summary(), QString::fromUtf8("5 going \u00b7 1 maybe"));
  EXPECT_EQ(rsvps.count(RsvpStatus::declined), 1);
  ASSERT_EQ(rsvps.of(RsvpStatus::going).size(), 5u);
  EXPECT_EQ(rsvps.of(RsvpStatus::going)[2].uid, "c");
  // Both sides hold the same answers and differ only in the user's own status.
  EXPECT_NE(rsvps, EventRsvps(answers, std::nullopt)) << "mine counts for equality";
}

// A complete, readable record in which Value() is a stored null. Tests change one field at a time,
// so a refusal can be traced to that field.
MapValue gathering() {
  return MapValue{{"kind", "gathering"},
                  {"title", "Picnic"},
                  {"startsAt", Timestamp(1'800'000'000, 123'456'789)},
                  {"endsAt", Timestamp(1'800'010'800, 0)},
                  {"place", Value()},
                  {"hostUid", "ann"},
                  {"recurrence", Value()},
                  {"circleId", Value()},
                  {"createdAt", Timestamp(1'700'000'000, 0)}};
}

TEST(CircleEventReader, ReadsTheWrittenFormatAndRefusesWhatItCannotRead) {
  const CircleEvent event = CircleEvent::fromJson("e1", "c1", gathering());
  EXPECT_EQ(event.id, "e1");
  EXPECT_EQ(event.parentId, "c1");
  EXPECT_TRUE(event.isGathering());
  // The stored 123'456'789 nanoseconds become 123'456 microseconds; the last 789 nanoseconds are
  // dropped.
  EXPECT_EQ(event.startsAt.microsSinceEpoch(), 1'800'000'000'123'456LL) << "microseconds are kept";
  EXPECT_EQ(event.place, std::nullopt);
  EXPECT_EQ(event.hostUid, "ann");
  EXPECT_TRUE(event.toString().contains("title: \"Picnic\""));

  struct Case {
    const char* what;
    const char* field;
    // A null value and a missing field are different cases: Value() stores a null, while nullopt
    // erases the key.
    std::optional<Value> value;  // none removes the field
  };
  // The pending creation time is a null, which is refused here although a null place is read as no
  // place.
  const std::vector<Case> refused = {
      {"an unknown kind", "kind", Value("party")},
      {"no kind", "kind", std::nullopt},
      {"no title", "title", std::nullopt},
      {"a pending creation time", "createdAt", Value()},
      {"an end that is text", "endsAt", Value("tomorrow")},
      {"a place that is a number", "place", Value(int64_t{4})},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh record, so one broken field does not carry over into the next.
    MapValue data = gathering();
    if (c.value)
      data[c.field] = *c.value;
    else
      data.erase(c.field);
    EXPECT_THROW(CircleEvent::fromJson("e1", "c1", data), EventFormatException);
  }
  // A missing end is allowed and reads as none, while an end of the wrong type is refused above.
  MapValue noEnd = gathering();
  noEnd.erase("endsAt");
  EXPECT_EQ(CircleEvent::fromJson("e1", "c1", noEnd).endsAt, std::nullopt);
}

// Goes through local midnight so that the stored moment reads back as the same calendar day in
// whatever zone the machine uses.
DateTime storedAt(int year, int month, int day) {
  return DateTime::fromQDateTime(localMidnight(QDate(year, month, day)));
}

TEST(EventCalendar, NextTurnOfYearlyDatesAroundTheTwentyNinthOfFebruary) {
  struct Case {
    const char* what;
    QDate stored;
    QDateTime now;
    QDate expected;
  };
  // The stored year plays no part; the turn is the first one on or after today's date. A 29
  // February falls on 1 March in common years, so 1 March 2025 is the day itself, but 1 March 2024
  // comes after that year's 29 February and moves on to 2025.
  const std::vector<Case> cases = {
      {"later this year", QDate(1990, 3, 14), QDateTime(QDate(2025, 3, 1), QTime(9, 0)), QDate(2025, 3, 14)},
      {"today, late in the day", QDate(1990, 3, 14), QDateTime(QDate(2025, 3, 14), QTime(23, 59)),
       QDate(2025, 3, 14)},
      {"passed this year", QDate(1990, 3, 14), QDateTime(QDate(2025, 3, 15), QTime(0, 1)),
       QDate(2026, 3, 14)},
      {"29 Feb, on 28 Feb of a common year", QDate(2000, 2, 29), QDateTime(QDate(2025, 2, 28), QTime(12, 0)),
       QDate(2025, 3, 1)},
      {"29 Feb, on 1 Mar of a common year", QDate(2000, 2, 29), QDateTime(QDate(2025, 3, 1), QTime(12, 0)),
       QDate(2025, 3, 1)},
      {"29 Feb, after 1 Mar, next year leap", QDate(2000, 2, 29), QDateTime(QDate(2027, 3, 2), QTime(8, 0)),
       QDate(2028, 2, 29)},
      {"29 Feb, after 1 Mar, next year common", QDate(2000, 2, 29), QDateTime(QDate(2025, 3, 2), QTime(8, 0)),
       QDate(2026, 3, 1)},
      {"29 Feb in a leap year, on the day", QDate(2000, 2, 29), QDateTime(QDate(2024, 2, 29), QTime(8, 0)),
       QDate(2024, 2, 29)},
      {"29 Feb in a leap year, the day after", QDate(2000, 2, 29), QDateTime(QDate(2024, 3, 1), QTime(8, 0)),
       QDate(2025, 3, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QDateTime turn = nextTurnOf(storedAt(c.stored.year(), c.stored.month(), c.stored.day()), c.now);
    EXPECT_EQ(turn.date(), c.expected);
    // The turn is the start of its day, so it can lie before now: at 23:59 on 14 March it is still
    // 00:00 that same day.
    EXPECT_EQ(turn.time(), QTime(0, 0));
  }
}

TEST(EventCalendar, TheFormsDaysAreCalendarDays) {
  // The default is tomorrow by the calendar, so half an hour before midnight on 31 December it
  // already lands in the next year.
  EXPECT_EQ(defaultEventDay(QDateTime(QDate(2025, 12, 31), QTime(23, 30))), QDate(2026, 1, 1));
  // 2029 has no 29 February, so the limit rolls forward to 1 March instead of back to 28 February.
  EXPECT_EQ(lastSelectableDay(QDate(2024, 2, 29)), QDate(2029, 3, 1)) << "29 February five years on";
  EXPECT_EQ(lastSelectableDay(QDate(2025, 7, 4)), QDate(2030, 7, 4));
  // A recurring date may lie far in the past, while a gathering can start no earlier than today.
  EXPECT_EQ(firstSelectableDay(EventKind::recurring, QDate(2025, 7, 4)), QDate(1905, 1, 1));
  EXPECT_EQ(firstSelectableDay(EventKind::gathering, QDate(2025, 7, 4)), QDate(2025, 7, 4));
}

}  // namespace
}  // namespace larkspan
