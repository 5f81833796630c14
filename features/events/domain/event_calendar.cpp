#include "features/events/domain/event_calendar.h"

namespace larkspan {

QDateTime localAt(QDate day, QTime time) {
  // A local time in a gap either fails or is moved by the zone layer; only one that reads back unchanged
  // exists. Gaps are whole minutes, so the first minute that reads back is the first after the gap.
  QTime candidate = time;
  for (int minute = 0; minute < 24 * 60; ++minute) {
    const QDateTime at(day, candidate);
    if (at.isValid() && at.date() == day && at.time() == candidate)
      return at;
    const QTime next = candidate.addSecs(60);
    if (next < candidate)
      break;
    candidate = next;
  }
  return QDateTime(day, time);
}

QDateTime localMidnight(QDate day) {
  return localAt(day, QTime(0, 0));
}

QDate dayInYear(QDate stored, int year) {
  if (stored.month() == 2 && stored.day() == 29 && !QDate::isLeapYear(year))
    return QDate(year, 3, 1);
  return QDate(year, stored.month(), stored.day());
}

QDateTime nextTurnOf(const DateTime& startsAt, const QDateTime& now) {
  const QDate stored = startsAt.toLocalDateTime().date();
  const QDate today = now.toLocalTime().date();
  const QDate thisYear = dayInYear(stored, today.year());
  if (thisYear >= today)
    return localMidnight(thisYear);
  return localMidnight(dayInYear(stored, today.year() + 1));
}

QDate defaultEventDay(const QDateTime& now) {
  return now.toLocalTime().date().addDays(1);
}

QDate firstSelectableDay(EventKind kind, QDate today) {
  if (kind == EventKind::gathering)
    return today;
  return QDate(today.year() - 120, 1, 1);
}

QDate lastSelectableDay(QDate today) {
  return dayInYear(today, today.year() + 5);
}

}  // namespace larkspan
