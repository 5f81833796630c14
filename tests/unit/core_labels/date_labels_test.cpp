/*
 * Checks the wording of date and time labels, with the weight on the places where elapsed time and
 * calendar days disagree. Inputs are built in local time, UTC or another zone, and the expected
 * texts are always local. Labels that depend on the present get it from a fixed clock, which also
 * counts how often it is read. A shared helper runs their tables, while labels of a single date
 * are checked directly. The fixture first confirms the time zone, since the expected texts hold
 * only there.
 */
#include "core/widgets/date_labels.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <functional>

namespace larkspan {
namespace {

// The tests run in Europe/London (the test's environment sets TZ). In 2025 its clocks go forward from 01:00
// GMT to 02:00 BST on 30 March (a 23-hour day) and back from 02:00 BST to 01:00 GMT on 26 October (a 25-hour
// day).

class FixedClock final : public base::Clock {
 public:
  // Returns the same moment however often it is asked, so a test does not depend on when it runs.
  explicit FixedClock(QDateTime now) : now_(std::move(now)) {}
  QDateTime now() const override {
    ++reads;
    return now_;
  }
  // Mutable because now() is const in the interface; public so that the table helper can check it.
  mutable int reads = 0;

 private:
  QDateTime now_;
};

// Qt::LocalTime follows the zone of the process, so the same arguments mean a different instant
// under another TZ.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 60 * kMinute;
// This is 24 elapsed hours, not a calendar day; on the two days when the clocks change the two
// differ by an hour.
constexpr qint64 kDay = 24 * kHour;

class Labels : public ::testing::Test {
 protected:
  // One offset alone would not do: January rules out a fixed +1 zone and July rules out UTC. A
  // fatal failure in SetUp keeps the test body from running, so a wrong zone gives this one
  // message instead of many wrong labels.
  void SetUp() override {
    ASSERT_EQ(local(2025, 1, 15, 12, 0).offsetFromUtc(), 0) << "run with TZ=Europe/London";
    ASSERT_EQ(local(2025, 7, 15, 12, 0).offsetFromUtc(), 3600) << "run with TZ=Europe/London";
  }
};

using RelativeLabel = std::function<QString(const QDateTime&, const base::Clock&)>;

struct RelativeCase {
  const char* name;
  QDateTime now;
  QDateTime at;
  const char* label;
};

// Takes the label function as a value, so one loop serves all labels that have the (date, clock)
// signature.
void expectLabels(const RelativeLabel& label, std::initializer_list<RelativeCase> cases) {
  for (const RelativeCase& c : cases) {
    // An invalid date would give an empty label and a puzzling mismatch. The assertion leaves only
    // this helper, skipping the remaining rows.
    ASSERT_TRUE(c.now.isValid() && c.at.isValid()) << c.name;
    // A new clock for each row starts the read count at zero.
    const FixedClock clock(c.now);
    EXPECT_EQ(label(c.at, clock), QString::fromUtf8(c.label)) << c.name;
    // Two reads could fall on either side of midnight and mix two different days in one label.
    EXPECT_EQ(clock.reads, 1) << c.name << ": now is read once per call";
  }
}

// In the 12-hour form hour 0 and hour 12 both read 12, and the hour has no leading zero. On 26
// October 00:30 UTC is 01:30 BST and 01:30 UTC is 01:30 GMT, so two instants an hour apart share a
// label. Sydney's 09:05 in July is 23:05 UTC the day before, hence 00:05 in London.
TEST_F(Labels, ClockTimesIn24And12HourForms) {
  struct Case {
    QDateTime at;
    const char* time;
    const char* clock;
  } cases[] = {
      {local(2025, 7, 5, 0, 0), "00:00", "12:00 am"},
      {local(2025, 7, 5, 0, 5), "00:05", "12:05 am"},
      {local(2025, 7, 5, 9, 5), "09:05", "9:05 am"},
      {local(2025, 7, 5, 11, 59), "11:59", "11:59 am"},
      {local(2025, 7, 5, 12, 0), "12:00", "12:00 pm"},
      {local(2025, 7, 5, 13, 7), "13:07", "1:07 pm"},
      {local(2025, 7, 5, 23, 59), "23:59", "11:59 pm"},
      // UTC inputs read in local time, on both sides of each change.
      {utc(2025, 7, 5, 18, 30), "19:30", "7:30 pm"},
      {utc(2025, 1, 5, 18, 30), "18:30", "6:30 pm"},
      {utc(2025, 3, 30, 0, 59), "00:59", "12:59 am"},
      {utc(2025, 3, 30, 1, 0), "02:00", "2:00 am"},
      {utc(2025, 10, 26, 0, 30), "01:30", "1:30 am"},
      {utc(2025, 10, 26, 1, 30), "01:30", "1:30 am"},
      {QDateTime(QDate(2025, 7, 5), QTime(9, 5), QTimeZone("Australia/Sydney")), "00:05", "12:05 am"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(timeLabel(c.at), c.time) << c.at.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(clockLabel(c.at), c.clock) << c.at.toString(Qt::ISODate).toStdString();
  }
}

// The date is taken after conversion to local time, so a UTC input can change day, weekday and, at
// a month's end, month. The event text leaves out the year.
TEST_F(Labels, CalendarDatesReadLocally) {
  struct Case {
    QDateTime at;
    const char* dayMonth;
    const char* dayShortMonth;
    const char* dayShortMonthYear;
    const char* weekday;
    const char* eventWhen;
  } cases[] = {
      {local(2025, 7, 5, 19, 30), "5 July", "5 Jul", "5 Jul 2025", "Sat", "Saturday 5 July, 7:30 pm"},
      {local(2025, 9, 21, 0, 5), "21 September", "21 Sep", "21 Sep 2025", "Sun",
       "Sunday 21 September, 12:05 am"},
      {local(2024, 2, 29, 12, 0), "29 February", "29 Feb", "29 Feb 2024", "Thu",
       "Thursday 29 February, 12:00 pm"},
      // Late on Friday in UTC is already Saturday in London in summer.
      {utc(2025, 7, 4, 23, 30), "5 July", "5 Jul", "5 Jul 2025", "Sat", "Saturday 5 July, 12:30 am"},
      {utc(2025, 12, 31, 23, 30), "31 December", "31 Dec", "31 Dec 2025", "Wed",
       "Wednesday 31 December, 11:30 pm"},
  };
  for (const Case& c : cases) {
    const std::string at = c.at.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(dayMonthLabel(c.at), c.dayMonth) << at;
    EXPECT_EQ(dayShortMonthLabel(c.at), c.dayShortMonth) << at;
    EXPECT_EQ(dayShortMonthYearLabel(c.at), c.dayShortMonthYear) << at;
    EXPECT_EQ(weekdayLabel(c.at), c.weekday) << at;
    EXPECT_EQ(eventWhenLabel(c.at), c.eventWhen) << at;
  }

  const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                          "July",    "August",   "September", "October", "November", "December"};
  const char* weekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  // Noon on the first keeps each input well away from a date boundary, so only the month name is
  // under test.
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(dayMonthLabel(local(2025, m, 1, 12, 0)), QStringLiteral("1 ") + months[m - 1]);
  }
  for (int d = 0; d < 7; ++d) {  // 2 June 2025 is a Monday
    // Day d of the loop is 2 + d June, which lines up with index d of the weekday names.
    const QDateTime at = local(2025, 6, 2 + d, 12, 0);
    EXPECT_EQ(eventWhenLabel(at), QStringLiteral("%1 %2 June, 12:00 pm").arg(weekdays[d]).arg(2 + d));
    // The short weekday is the first three letters of the full name, as in "Wed" for Wednesday.
    EXPECT_EQ(weekdayLabel(at), QString::fromLatin1(weekdays[d]).left(3));
  }
}

// Units are cut off, not rounded: 3,599 seconds is "59m". From 24 hours up to, but not including,
// 7 x 24 hours the weekday is shown, then the date, with the year added once it differs from the
// present one. Future times read "now".
TEST_F(Labels, RelativeTimeCountsElapsedTime) {
  const QDateTime tuesday = local(2025, 4, 1, 12, 0);  // two days after the change to summer time
  // The offsets are real seconds, so the clock change shifts the result by an hour: 167 hours
  // before Tuesday 12:00 BST is the previous Tuesday at 12:00 GMT, and the label names the same
  // weekday as today.
  expectLabels(
      relativeTimeLabel,
      {
          {"30 seconds ago", tuesday, tuesday.addSecs(-30), "now"},
          {"5 minutes ahead", tuesday, tuesday.addSecs(5 * kMinute), "now"},
          {"59 min 59 s ago", tuesday, tuesday.addSecs(-(60 * kMinute - 1)), "59m"},
          {"exactly 60 min ago", tuesday, tuesday.addSecs(-kHour), "1h"},
          {"23 h 59 min ago", tuesday, tuesday.addSecs(-(24 * kHour - kMinute)), "23h"},
          {"24 h ago", tuesday, tuesday.addSecs(-kDay), "Mon"},
          {"6 days 23 hours ago, across the change, on a Tuesday", tuesday,
           tuesday.addSecs(-(6 * kDay + 23 * kHour)), "Tue"},
          {"one ms short of 7 x 24 h", local(2025, 7, 12, 10, 0), local(2025, 7, 5, 10, 0).addMSecs(1),
           "Sat"},
          {"exactly 7 x 24 h ago, on 5 July", local(2025, 7, 12, 10, 0), local(2025, 7, 5, 10, 0), "5 Jul"},
          {"5 July of last year", local(2025, 7, 20, 10, 0), local(2024, 7, 5, 10, 0), "5 Jul 2024"},
          {"a UTC input, last year", local(2025, 1, 10, 9, 0), utc(2024, 12, 28, 23, 0), "28 Dec 2024"},
          // Exactly 6 x 24 hours, but 7 calendar days: elapsed time decides here.
          {"6 x 24 h spanning 7 dates", local(2025, 4, 2, 0, 30), local(2025, 3, 26, 23, 30), "Wed"},
      });
}

// Below 24 elapsed hours the label counts minutes or hours. From there on it counts local dates,
// so 25 hours give "1 day ago" or "2 days ago" depending on the midnights crossed. If 24 hours
// pass within one date, as they can on the 25-hour day, the difference of zero is raised to 1.
TEST_F(Labels, AgoCountsCalendarDaysFromOneDayOn) {
  const QDateTime noon = local(2025, 7, 5, 12, 0);
  expectLabels(agoLabel, {
                             {"30 seconds ago", noon, noon.addSecs(-30), "just now"},
                             {"in the future", noon, noon.addSecs(kHour), "just now"},
                             {"1 minute ago", noon, noon.addSecs(-kMinute), "1 minute ago"},
                             {"59 minutes ago", noon, noon.addSecs(-59 * kMinute), "59 minutes ago"},
                             {"60 minutes ago", noon, noon.addSecs(-kHour), "1 hour ago"},
                             {"2 hours ago", noon, noon.addSecs(-2 * kHour), "2 hours ago"},
                             {"23 h 59 min ago", noon, noon.addSecs(-(24 * kHour - kMinute)), "23 hours ago"},
                             {"25 hours ago across one midnight, on the change back",
                              local(2025, 10, 26, 23, 30), local(2025, 10, 25, 23, 30), "1 day ago"},
                             {"25 hours ago across two midnights", local(2025, 3, 12, 0, 30),
                              local(2025, 3, 10, 23, 30), "2 days ago"},
                             {"24 hours across two midnights around the change forward",
                              local(2025, 3, 31, 0, 30), local(2025, 3, 29, 23, 30), "2 days ago"},
                             // The 25-hour day: 24 hours pass within one date.
                             {"24 hours within the day of the change back", local(2025, 10, 26, 23, 30),
                              local(2025, 10, 26, 0, 30), "1 day ago"},
                             {"8 days ago", noon, noon.addDays(-8), "8 days ago"},
                         });
}

// Only local dates matter here: 23:59 seen two minutes later is "Yesterday". Six days back still
// gives a weekday and seven gives the date. That is why 26 March seen from 2 April reads "26 Mar"
// here, while the elapsed-time label for the same pair says "Wed".
TEST_F(Labels, RelativeDayCountsCalendarDays) {
  expectLabels(relativeDayLabel,
               {
                   {"00:30 today seen at 23:30, on the 23-hour day", local(2025, 3, 30, 23, 30),
                    local(2025, 3, 30, 0, 30), "Today"},
                   {"00:30 today seen at 23:30, on the 25-hour day", local(2025, 10, 26, 23, 30),
                    local(2025, 10, 26, 0, 30), "Today"},
                   {"23:59 yesterday seen at 00:01", local(2025, 3, 31, 0, 1), local(2025, 3, 30, 23, 59),
                    "Yesterday"},
                   {"a date tomorrow", local(2025, 7, 5, 12, 0), local(2025, 7, 6, 8, 0), "Today"},
                   {"6 calendar days back, across the change", local(2025, 4, 2, 0, 30),
                    local(2025, 3, 27, 23, 30), "Thu"},
                   {"7 calendar days back, across the change", local(2025, 4, 2, 0, 30),
                    local(2025, 3, 26, 23, 30), "26 Mar"},
                   {"last year", local(2025, 1, 2, 9, 0), local(2024, 12, 20, 9, 0), "20 Dec 2024"},
                   {"a UTC input on the local date before", local(2025, 7, 5, 0, 40), utc(2025, 7, 4, 22, 50),
                    "Yesterday"},
               });
}

// Past dates read "today" as well. From 29 March 23:30 to 31 March 00:10 less than 24 hours pass,
// yet two dates change, so the label must say "in 2 days"; dividing the elapsed time by 24 hours
// would give 0.
TEST_F(Labels, DaysAwayCountsCalendarDays) {
  const QDateTime evening = local(2025, 3, 29, 23, 30);  // the evening before the change forward
  expectLabels(
      daysAwayLabel,
      {
          {"yesterday's date", evening, local(2025, 3, 28, 9, 0), "today"},
          {"earlier today", evening, local(2025, 3, 29, 0, 0), "today"},
          {"tomorrow's date", evening, local(2025, 3, 30, 23, 59), "tomorrow"},
          {"the day after tomorrow, 23 h 40 min away", evening, local(2025, 3, 31, 0, 10), "in 2 days"},
          {"a year ahead", local(2025, 7, 5, 12, 0), local(2026, 7, 5, 12, 0), "in 365 days"},
      });
}

TEST_F(Labels, InvalidDateTimesGiveEmptyLabels) {
  const QDateTime invalid;
  // The clock holds a valid time, so the empty result can come only from the invalid date.
  const FixedClock clock(local(2025, 7, 5, 12, 0));
  for (const QString& label :
       {timeLabel(invalid), clockLabel(invalid), dayMonthLabel(invalid), dayShortMonthLabel(invalid),
        dayShortMonthYearLabel(invalid), weekdayLabel(invalid), eventWhenLabel(invalid),
        relativeTimeLabel(invalid, clock), agoLabel(invalid, clock), relativeDayLabel(invalid, clock),
        daysAwayLabel(invalid, clock)}) {
    // QString treats null and empty as equal, so this accepts either.
    EXPECT_EQ(label, QString());
  }
}

}  // namespace
}  // namespace larkspan
