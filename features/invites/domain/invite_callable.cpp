/*
 * Converts callable replies from JSON into Firestore values and sorts errors into invite failures.
 * callableJson and converted call each other to walk nested objects, while isInviteResultFault and
 * inviteFailureFor rethrow an exception_ptr to learn its type, so they must be given a non-null
 * one. parseCallable and guardInviteCall in the header build on these functions.
 */
#include "features/invites/domain/invite_callable.h"

#include "core/desktop/windows_functions.h"
#include "core/firestore/timestamp_converter.h"
#include "features/auth/domain/exception_type_name.h"
#include "features/invites/domain/invite_fields.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace larkspan {

namespace {

using fb::firestore::ArrayValue;
using fb::firestore::MapValue;
using fb::firestore::Value;

Value converted(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Bool:
      return value.toBool();
    case QJsonValue::Double: {
      // For example 5.0 becomes the integer 5, 2.5 stays a double, and 9007199254740992 stays a
      // double because it is past the bound. The bound also keeps the cast within the range of
      // long long.
      const double number = value.toDouble();
      // JSON has one number type; whole numbers in the exact range of a double read as integers.
      if (std::trunc(number) == number && std::fabs(number) <= 9007199254740991.0)
        return static_cast<long long>(number);
      return number;
    }
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Array: {
      ArrayValue list;
      for (const QJsonValue& element : value.toArray())
        list.push_back(converted(element));
      return list;
    }
    case QJsonValue::Object:
      return callableJson(value);
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      break;
  }
  // A JSON null still yields a default Value, so its key stays in the map and list positions do
  // not shift.
  return Value();
}

}  // namespace

MapValue callableJson(const QJsonValue& data) {
  MapValue map;
  if (!data.isObject())
    return map;
  const QJsonObject object = data.toObject();
  for (auto it = object.begin(); it != object.end(); ++it)
    map[it.key()] = converted(it.value());
  return map;
}

bool isInviteResultFault(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const InviteFormatException&) {
    return true;
  } catch (const DateFormatException&) {
    return true;
  } catch (...) {
    return false;
  }
}

bool isInviteProgrammingFault(const std::exception_ptr& error) {
  return state::isProgrammingError(error);
}

InviteFailure inviteFailureFor(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const InviteFailure& failure) {
    // Returned unchanged, so an error that has already been translated keeps its code when it is
    // guarded again.
    return failure;
  } catch (const WindowsFunctionsException& failure) {
    std::optional<QString> reason;
    const QJsonValue details = failure.details();
    if (details.isObject() && details.toObject().value(QStringLiteral("reason")).isString())
      reason = details.toObject().value(QStringLiteral("reason")).toString();
    // A known reason wins over the callable code: "expired" sent with "unavailable" gives expired,
    // not network. An unknown or missing reason falls through to the code.
    if (auto code = inviteFailureCodeForReason(reason))
      return InviteFailure(*code, failure.code());
    const bool network = failure.code() == QStringLiteral("unavailable") ||
                         failure.code() == QStringLiteral("deadline-exceeded");
    return InviteFailure(network ? InviteFailureCode::network : InviteFailureCode::unknown, failure.code());
  } catch (...) {
    return InviteFailure(InviteFailureCode::unknown, exceptionTypeName(error));
  }
}

}  // namespace larkspan
