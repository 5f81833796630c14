/*
 * Turns the join state and its enums into text for reading and into a hash that covers the same
 * six fields as the defaulted equality.
 */
#include "features/invites/presentation/invite_join_state.h"

#include <QHash>

namespace larkspan {

QString inviteJoinStepName(InviteJoinStep step) {
  // Indexed by the step's numeric value, so the order must match the enum: completing is 5 and
  // finds the sixth name.
  static const char* const kNames[] = {"checking",   "preview", "accepting",     "choosingMethod", "linking",
                                       "completing", "joined",  "signInInstead", "stranded",       "ended"};
  return QString::fromLatin1(kNames[static_cast<int>(step)]);
}

QString inviteJoinMethodName(InviteJoinMethod method) {
  return method == InviteJoinMethod::email ? QStringLiteral("email") : QStringLiteral("google");
}

QString InviteJoinState::toString() const {
  const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
  return QStringLiteral(
             "InviteJoinState(step: %1, preview: %2, method: %3, errorMessage: %4, canRetry: %5, "
             "cancelling: %6)")
      .arg(inviteJoinStepName(step), preview ? preview->toString() : QStringLiteral("none"),
           method ? inviteJoinMethodName(*method) : QStringLiteral("none"),
           errorMessage.value_or(QStringLiteral("none")), flag(canRetry), flag(cancelling));
}

size_t qHash(const InviteJoinState& s, size_t seed) {
  // The method is shifted by one so that none (0), email (1) and google (2) stay apart; no message
  // hashes like an empty one, though equality still separates them.
  return qHashMulti(seed, static_cast<int>(s.step), s.preview ? qHash(*s.preview) : 0,
                    s.method ? static_cast<int>(*s.method) + 1 : 0, s.errorMessage.value_or(QString()),
                    s.canRetry, s.cancelling);
}

}  // namespace larkspan
