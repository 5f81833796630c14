#pragma once

#include "features/invites/domain/invite_records.h"

#include <QString>

#include <optional>

namespace larkspan {

// The stage of joining through an invite.
//
//   checking ─preview─> preview ─accept─> accepting ─signed in─> choosingMethod ─join─> linking
//   linking ─linked─> completing ─member─> joined
//   linking ─credential taken─> signInInstead;  linking ─placeholder gone─> ended
//   completing ─seat expired or link off─> stranded
//   signInInstead, ended ─restart─> (start again)
enum class InviteJoinStep {
  checking,
  preview,
  accepting,
  choosingMethod,
  linking,
  completing,
  joined,
  signInInstead,
  stranded,
  ended,
};

enum class InviteJoinMethod { email, google };

QString inviteJoinStepName(InviteJoinStep step);
QString inviteJoinMethodName(InviteJoinMethod method);

// The join controller's state. Immutable value.
struct InviteJoinState {
  InviteJoinStep step = InviteJoinStep::checking;
  std::optional<InvitePreview> preview;  // kept through the later steps for the inviter's name
  std::optional<InviteJoinMethod> method;
  std::optional<QString> errorMessage;
  bool canRetry = false;  // only at checking and completing
  bool cancelling = false;

  static InviteJoinState choosingMethodState() { return {.step = InviteJoinStep::choosingMethod}; }
  static InviteJoinState checkingState() { return {.step = InviteJoinStep::checking}; }
  // The preview of a token that cannot be one.
  static InviteJoinState unusableTokenState() {
    return {.step = InviteJoinStep::preview, .preview = InvitePreview::unusable()};
  }

  // "InviteJoinState(step: ..., preview: ..., method: ..., errorMessage: ..., canRetry: ..., cancelling:
  // ...)"
  QString toString() const;

  friend bool operator==(const InviteJoinState&, const InviteJoinState&) = default;
};

size_t qHash(const InviteJoinState& state, size_t seed = 0);

}  // namespace larkspan
