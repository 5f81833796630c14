/*
 * Converts a finished call's summary between its Firestore map and CallRecord, and renders it as
 * text. fromJson compares against callKindName and callOutcomeName, the same functions toJson
 * writes with, so both directions share one spelling. A field that does not fit ends the reading
 * with an exception, so no half-read record gets out. label builds the chat line and leaves the
 * time part to callDurationLabel.
 */
#include "features/calls/domain/call_record.h"

#include <QHashFunctions>

#include <cmath>

namespace larkspan {

namespace {

using fb::firestore::MapValue;
using fb::firestore::Value;

const Value* find(const MapValue& json, const char* name) {
  const auto it = json.find(QString::fromLatin1(name));
  return it == json.end() ? nullptr : &it->second;
}

QString nameOf(const MapValue& json, const char* field) {
  const Value* value = find(json, field);
  // A missing field and a field of another type get the same refusal, so callers receive a string
  // in every case that returns.
  if (!value || value->type() != Value::Type::String)
    throw CallRecordFormatException(QStringLiteral("A call record needs a text \"%1\".").arg(field));
  return value->toString();
}

}  // namespace

QString callOutcomeName(CallOutcome outcome) {
  switch (outcome) {
    case CallOutcome::completed:
      return QStringLiteral("completed");
    case CallOutcome::missed:
      return QStringLiteral("missed");
    case CallOutcome::declined:
      return QStringLiteral("declined");
    case CallOutcome::failed:
      return QStringLiteral("failed");
  }
  // Reached just for a value outside the enum, since each enumerator returns above.
  return {};
}

CallRecord CallRecord::fromJson(const MapValue& json) {
  CallRecord record;
  const QString kind = nameOf(json, "kind");
  if (kind == callKindName(CallKind::voice))
    record.kind = CallKind::voice;
  else if (kind == callKindName(CallKind::video))
    record.kind = CallKind::video;
  else
    throw CallRecordFormatException(QStringLiteral("Unknown call kind \"%1\".").arg(kind));
  const QString outcome = nameOf(json, "outcome");
  bool known = false;
  // A new CallOutcome has to join this list as well as callOutcomeName, or records that carry it
  // are refused as unknown.
  for (auto candidate :
       {CallOutcome::completed, CallOutcome::missed, CallOutcome::declined, CallOutcome::failed})
    if (callOutcomeName(candidate) == outcome) {
      record.outcome = candidate;
      known = true;
    }
  if (!known)
    throw CallRecordFormatException(QStringLiteral("Unknown call outcome \"%1\".").arg(outcome));
  // A missing or null duration leaves the default of 0. Doubles are cut toward zero, so 12.9
  // becomes 12, while NaN and the infinities are refused before the cast.
  if (const Value* duration = find(json, "durationSeconds"); duration && !duration->isNull()) {
    if (duration->type() == Value::Type::Integer)
      record.durationSeconds = duration->toInteger();
    else if (duration->type() == Value::Type::Double && std::isfinite(duration->toDouble()))
      record.durationSeconds = static_cast<qint64>(std::trunc(duration->toDouble()));
    else
      throw CallRecordFormatException(QStringLiteral("A call duration must be a number."));
  }
  return record;
}

MapValue CallRecord::toJson() const {
  return MapValue{{QStringLiteral("kind"), callKindName(kind)},
                  {QStringLiteral("outcome"), callOutcomeName(outcome)},
                  {QStringLiteral("durationSeconds"), Value(static_cast<long long>(durationSeconds))}};
}

QString CallRecord::toString() const {
  return QStringLiteral("CallRecord(kind: %1, outcome: %2, durationSeconds: %3)")
      .arg(callKindName(kind), callOutcomeName(outcome), QString::number(durationSeconds));
}

// Covers the same three fields as operator==, so equal records get equal hashes. A field added to
// one must be added to the other.
size_t qHash(const CallRecord& record, size_t seed) {
  return qHashMulti(seed, static_cast<int>(record.kind), static_cast<int>(record.outcome),
                    record.durationSeconds);
}

QString callDurationLabel(qint64 seconds) {
  // C++ gives -5 % 60 = -5; adding b and reducing again gives 55, so the remainder stays within 0
  // to b - 1.
  const auto mod = [](qint64 a, qint64 b) { return ((a % b) + b) % b; };
  const qint64 hours = seconds / 3600;
  // For 3725 seconds hours is 1, the rest is 125, minutes is 2 and secs is "05", giving "1:02:05".
  // Below an hour the minutes are not padded: 187 gives "3:07".
  const qint64 minutes = mod(seconds, 3600) / 60;
  const QString secs = QStringLiteral("%1").arg(mod(seconds, 60), 2, 10, QLatin1Char('0'));
  if (hours <= 0)
    return QString::number(minutes) + QLatin1Char(':') + secs;
  return QString::number(hours) + QLatin1Char(':') +
         QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0')) + QLatin1Char(':') + secs;
}

QString CallRecord::label() const {
  const QString kindText =
      kind == CallKind::video ? QStringLiteral("video call") : QStringLiteral("voice call");
  switch (outcome) {
    case CallOutcome::completed:
      // kindText is lower case because it usually follows another word; here it opens the line, so
      // its first letter is raised.
      return kindText.left(1).toUpper() + kindText.mid(1) + QStringLiteral(" \u00B7 ") +
             callDurationLabel(durationSeconds);
    case CallOutcome::missed:
      return QStringLiteral("Missed ") + kindText;
    case CallOutcome::declined:
      return QStringLiteral("Declined ") + kindText;
    case CallOutcome::failed:
      return QStringLiteral("Call couldn't connect");
  }
  return {};
}

}  // namespace larkspan
