#pragma once

#include <QDateTime>
#include <QString>

#include "platform/base/clock.h"

namespace larkspan {

// How the application writes a moment as text. English only; every calendar field (hour, minute, day, month,
// year, weekday) is read in the computer's local time zone, whatever time spec the input carries. Labels
// relative to now read the clock once per call. An invalid date-time gives an empty label.

// "09:05": 24-hour clock, both parts two digits.
QString timeLabel(const QDateTime& at);
// "12:05 am", "1:07 pm": 12-hour clock, the hour unpadded.
QString clockLabel(const QDateTime& at);
// "5 July".
QString dayMonthLabel(const QDateTime& at);
// "5 Jul".
QString dayShortMonthLabel(const QDateTime& at);
// "5 Jul 2025".
QString dayShortMonthYearLabel(const QDateTime& at);
// "Sat".
QString weekdayLabel(const QDateTime& at);
// "Saturday 5 July, 7:30 pm".
QString eventWhenLabel(const QDateTime& at);

// Compact age by elapsed time: "now", "5m", "3h", a short weekday under 7 x 24 hours, then the date (with the
// year when it is not this year). Future moments read "now".
QString relativeTimeLabel(const QDateTime& at, const base::Clock& clock = base::systemClock());
// Spoken age: "just now", "1 minute ago", "2 hours ago", and from 24 hours on the calendar days between the
// two local dates, "1 day ago" at the least.
QString agoLabel(const QDateTime& at, const base::Clock& clock = base::systemClock());
// Day heading by calendar days: "Today" (also for later days), "Yesterday", a short weekday up to 6 days
// back, then the date (with the year when it is not this year).
QString relativeDayLabel(const QDateTime& at, const base::Clock& clock = base::systemClock());
// Calendar days to a coming day: "today" (also for past days), "tomorrow", "in 3 days".
QString daysAwayLabel(const QDateTime& at, const base::Clock& clock = base::systemClock());

}  // namespace larkspan
