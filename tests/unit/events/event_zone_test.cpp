// Calendar rules where the clocks change at midnight (America/Santiago, set for this program): the night of
// 7 to 8 September 2024 skips 00:00-01:00, and Saturday 6 April 2024 lasts 25 hours.

#include "features/events/domain/event_calendar.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

TEST(EventZone, TheZoneChangesItsClocksAtMidnight) {
  // The fixture: if these fail, the zone is not the one this program was started in.
  ASSERT_EQ(localMidnight(QDate(2024, 4, 6)).secsTo(localMidnight(QDate(2024, 4, 7))), 90000);
}

TEST(EventZone, AMidnightThatDoesNotExistIsTheFirstInstantOfThatDay) {
  const QDateTime start = localMidnight(QDate(2024, 9, 8));
  EXPECT_EQ(start.date(), QDate(2024, 9, 8)) << "never the day before";
  EXPECT_EQ(start.time(), QTime(1, 0));
  // 24 hours after the Saturday's midnight: the clocks jumped from 00:00 to 01:00.
  EXPECT_EQ(localMidnight(QDate(2024, 9, 7)).secsTo(start), 24 * 3600);
}

TEST(EventZone, TomorrowOnATwentyFiveHourDayIsTheNextCalendarDay) {
  const QDateTime saturday(QDate(2024, 4, 6), QTime(10, 0));
  // Local midnight plus 86,400 seconds is still Saturday here.
  EXPECT_EQ(localMidnight(QDate(2024, 4, 6)).addSecs(86400).date(), QDate(2024, 4, 6));
  EXPECT_EQ(defaultEventDay(saturday), QDate(2024, 4, 7));
  EXPECT_EQ(localMidnight(defaultEventDay(saturday)).time(), QTime(0, 0));
}

}  // namespace
}  // namespace larkspan
