#pragma once

#include "features/events/domain/circle_event.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace larkspan {

// Calendar rules of events, all in the computer's local time zone.

// The first instant of the day that exists locally: midnight, or where a clock change skips midnight (a
// daylight-saving start at 00:00), the first minute after the gap. Never an instant of the day before.
QDateTime localMidnight(QDate day);

// The local date-time of the day at the given time; a time inside a skipped hour moves to the first minute
// after the gap.
QDateTime localAt(QDate day, QTime time);

// The stored date's month and day in the given year; 29 February in a year without it is 1 March.
QDate dayInYear(QDate stored, int year);

// The next turn of a yearly date stored as `startsAt`: midnight of this year's day when that is today or
// later, else of next year's.
QDateTime nextTurnOf(const DateTime& startsAt, const QDateTime& now);

// The new-event form's first day: tomorrow by the calendar (also on a 23- or 25-hour day).
QDate defaultEventDay(const QDateTime& now);

// The days the new-event form's day picker offers.
QDate firstSelectableDay(EventKind kind, QDate today);
QDate lastSelectableDay(QDate today);

}  // namespace larkspan
