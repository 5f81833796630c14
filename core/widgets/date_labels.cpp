/*
 * Turns moments into short English labels, built from fixed name tables so that the system's
 * language has no effect. The relative labels read the clock once and hand that value on, so the
 * choice of wording and the fallback date rest on the same now. Distance is measured in two ways,
 * which can disagree: from 23:00 to 01:00 is 2 elapsed hours but 1 calendar day. The public
 * functions reject an invalid moment before they call the helpers, which index the tables without
 * a check.
 */
#include "core/widgets/date_labels.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <array>

namespace larkspan {

namespace {

// Indexed by month() - 1, and the short names are the first three letters, so order and spelling
// both matter.
constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};
constexpr std::array<const char*, 7> kWeekdays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};

constexpr qint64 kMsPerMinute = 60'000;
constexpr qint64 kMsPerHour = 60 * kMsPerMinute;
constexpr qint64 kMsPerDay = 24 * kMsPerHour;

// Whole units of now minus at, truncated toward zero. Milliseconds are QDateTime's resolution, so this is the
// same as counting whole microseconds.
struct Elapsed {
  qint64 minutes;
  qint64 hours;
  qint64 days;  // 24-hour periods, not calendar days
};

// Signed: a moment 90 seconds ahead gives -90,000 ms and so -1 minute, which falls under the
// callers' first test, minutes < 1.
Elapsed elapsedSince(const QDateTime& at, const QDateTime& now) {
  const qint64 ms = at.msecsTo(now);
  return {ms / kMsPerMinute, ms / kMsPerHour, ms / kMsPerDay};
}

QString monthName(const QDate& date) {
  // QDate numbers months from 1 and returns 0 for an invalid date, which would index before the
  // table.
  return QString::fromLatin1(kMonths[date.month() - 1]);
}
QString shortMonthName(const QDate& date) {
  return monthName(date).left(3);
}
QString weekdayName(const QDate& date) {
  // dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the table's order.
  return QString::fromLatin1(kWeekdays[date.dayOfWeek() - 1]);
}
QString shortWeekdayName(const QDate& date) {
  return weekdayName(date).left(3);
}

QString twoDigits(int value) {
  return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Calendar days from a's local date to b's local date. Dates, not durations: a day with a daylight-saving
// change still counts as one.
qint64 daysBefore(const QDateTime& a, const QDateTime& b) {
  return a.toLocalTime().date().daysTo(b.toLocalTime().date());
}

QString datedLabel(const QDateTime& at, const QDateTime& now) {
  return at.toLocalTime().date().year() == now.toLocalTime().date().year() ? dayShortMonthLabel(at)
                                                                           : dayShortMonthYearLabel(at);
}

QString plural(qint64 count, const char* word) {
  return QStringLiteral("%1 %2%3 ago")
      .arg(count)
      .arg(QLatin1String(word))
      .arg(count == 1 ? QLatin1String() : QLatin1String("s"));
}

}  // namespace

QString timeLabel(const QDateTime& at) {
  if (!at.isValid())
    return {};
  const QTime time = at.toLocalTime().time();
  return twoDigits(time.hour()) + u':' + twoDigits(time.minute());
}

QString clockLabel(const QDateTime& at) {
  if (!at.isValid())
    return {};
  const QTime time = at.toLocalTime().time();
  // Hours 0 and 12 both leave a remainder of 0 and are written as 12; 13 becomes 1.
  const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
  return QStringLiteral("%1:%2 %3")
      .arg(hour)
      .arg(twoDigits(time.minute()), QLatin1String(time.hour() >= 12 ? "pm" : "am"));
}

QString dayMonthLabel(const QDateTime& at) {
  if (!at.isValid())
    return {};
  const QDate date = at.toLocalTime().date();
  return QStringLiteral("%1 %2").arg(date.day()).arg(monthName(date));
}

QString dayShortMonthLabel(const QDateTime& at) {
  if (!at.isValid())
    return {};
  const QDate date = at.toLocalTime().date();
  return QStringLiteral("%1 %2").arg(date.day()).arg(shortMonthName(date));
}

QString dayShortMonthYearLabel(const QDateTime& at) {
  if (!at.isValid())
    return {};
  return dayShortMonthLabel(at) + u' ' + QString::number(at.toLocalTime().date().year());
}

QString weekdayLabel(const QDateTime& at) {
  if (!at.isValid())
    return {};
  return shortWeekdayName(at.toLocalTime().date());
}

QString eventWhenLabel(const QDateTime& at) {
  if (!at.isValid())
    return {};
  const QDate date = at.toLocalTime().date();
  return QStringLiteral("%1 %2 %3, %4")
      .arg(weekdayName(date))
      .arg(date.day())
      .arg(monthName(date), clockLabel(at));
}

QString relativeTimeLabel(const QDateTime& at, const base::Clock& clock) {
  if (!at.isValid())
    return {};
  const QDateTime now = clock.now();
  const Elapsed elapsed = elapsedSince(at, now);
  if (elapsed.minutes < 1)
    return QStringLiteral("now");
  if (elapsed.hours < 1)
    return QString::number(elapsed.minutes) + u'm';
  if (elapsed.hours < 24)
    return QString::number(elapsed.hours) + u'h';
  // Elapsed periods decide here, not dates: 6 days and 23 hours still gives a weekday, 7 x 24
  // hours gives the date.
  if (elapsed.days < 7)
    return weekdayLabel(at);
  return datedLabel(at, now);
}

QString agoLabel(const QDateTime& at, const base::Clock& clock) {
  if (!at.isValid())
    return {};
  const QDateTime now = clock.now();
  const Elapsed elapsed = elapsedSince(at, now);
  if (elapsed.minutes < 1)
    return QStringLiteral("just now");
  if (elapsed.minutes < 60)
    return plural(elapsed.minutes, "minute");
  // Hours are used even when the local date has changed since: 23 hours ago reads "23 hours ago",
  // not "1 day ago".
  if (elapsed.hours < 24)
    return plural(elapsed.hours, "hour");
  // On the 25-hour day of a change back from daylight-saving time, 24 hours can pass within one calendar day.
  return plural(std::max<qint64>(1, daysBefore(at, now)), "day");
}

QString relativeDayLabel(const QDateTime& at, const base::Clock& clock) {
  if (!at.isValid())
    return {};
  const QDateTime now = clock.now();
  const qint64 days = daysBefore(at, now);
  if (days < 1)
    return QStringLiteral("Today");
  if (days == 1)
    return QStringLiteral("Yesterday");
  // Days 2 to 6 have weekday names that differ from today's; on day 7 the name would come round
  // again, so the date takes over.
  if (days < 7)
    return weekdayLabel(at);
  return datedLabel(at, now);
}

QString daysAwayLabel(const QDateTime& at, const base::Clock& clock) {
  if (!at.isValid())
    return {};
  // The arguments are the other way round from relativeDayLabel(), so a coming day counts as
  // positive: from 1 July to 4 July gives 3.
  const qint64 days = daysBefore(clock.now(), at);
  if (days <= 0)
    return QStringLiteral("today");
  if (days == 1)
    return QStringLiteral("tomorrow");
  return QStringLiteral("in %1 days").arg(days);
}

}  // namespace larkspan
