/*
 * Turns whatever exception a circle request ended with into one CircleFailure, which holds the
 * sentence for the member and whether a retry makes sense. The exception is rethrown to find its
 * type; for failures of callable functions the backend's reason is looked up in a fixed table
 * first, and the code decides only when no reason matches. Everything else ends in the general
 * failure.
 */
#include "features/circles/domain/circle_failure.h"

#include "core/desktop/windows_functions.h"

#include <QHash>

namespace larkspan {

namespace {

const QString kNotAvailable =
    QStringLiteral("One of these people is no longer available. Check your connections.");
const QString kSignIn = QStringLiteral("Sign in with a verified member account to continue.");

// The failures named by a backend reason.
const QHash<QString, CircleFailure>& byReason() {
  // Built on the first call and kept for the rest of the program. No entry is retryable, since
  // each names a state that the same request would meet again.
  static const QHash<QString, CircleFailure> table{
      {QStringLiteral("circle-full"),
       CircleFailure(QStringLiteral("This circle has reached 250 people."), false)},
      {QStringLiteral("invalid-name"),
       CircleFailure(QStringLiteral("Use a name of 1\u201380 characters without line breaks."), false)},
      {QStringLiteral("invalid-photo"),
       CircleFailure(QStringLiteral("That photo could not be used. Choose a JPEG, PNG or WebP photo."),
                     false)},
      {QStringLiteral("not-in-circle"),
       CircleFailure(QStringLiteral("You are no longer in this circle."), false)},
      {QStringLiteral("invitation-unavailable"),
       CircleFailure(QStringLiteral("This invitation is no longer available."), false)},
      {QStringLiteral("id-conflict"),
       CircleFailure(QStringLiteral("This request has already been used. Return to your circles."), false)},
      {QStringLiteral("unavailable"), CircleFailure(kNotAvailable, false)},
      {QStringLiteral("invalid-members"), CircleFailure(kNotAvailable, false)},
      {QStringLiteral("not-verified"), CircleFailure(kSignIn, false)},
      {QStringLiteral("not-member"), CircleFailure(kSignIn, false)},
      {QStringLiteral("no-profile"), CircleFailure(kSignIn, false)},
  };
  return table;
}

// An unknown reason is not an error; it falls through to the code. The word "unavailable" differs
// by place: as a reason it means a person and is final, as a code it means the service and is
// retryable.
CircleFailure forCallable(const QString& code, const QString& reason) {
  if (!reason.isEmpty()) {
    auto it = byReason().constFind(reason);
    if (it != byReason().constEnd())
      return *it;
  }
  if (code == QStringLiteral("unauthenticated"))
    return CircleFailure(kSignIn, false);
  if (code == QStringLiteral("unavailable") || code == QStringLiteral("deadline-exceeded"))
    return CircleFailure::unreachable();
  return CircleFailure::general();
}

}  // namespace

CircleFailure::CircleFailure(QString message, bool retryable)
    : base::Failure(std::move(message)), retryable_(retryable) {}

CircleFailure CircleFailure::general() {
  return CircleFailure(QStringLiteral("Something went wrong. Try this request again."), true);
}

CircleFailure CircleFailure::unreachable() {
  return CircleFailure(QStringLiteral("Could not reach Larkspan. Your request is saved here; try again."),
                       true);
}

// The pointer must hold an exception, since rethrowing a null one is undefined.
CircleFailure circleFailureFor(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const CircleFailure& failure) {
    return failure;
  } catch (const WindowsFunctionsException& failure) {
    return forCallable(failure.code(), failure.reason());
  } catch (const fb::Exception& failure) {
    // No reason is passed on here, so the code alone decides: "deadline-exceeded" gives
    // unreachable(), "internal" gives general().
    if (failure.plugin() == QStringLiteral("functions"))
      return forCallable(failure.code(), QString());
    return CircleFailure::general();
  } catch (...) {
    return CircleFailure::general();
  }
}

}  // namespace larkspan
