#pragma once

#include <QString>

#include <optional>

namespace larkspan {

// Exactly 43 characters, each an ASCII letter, a digit, "_" or "-"; the whole text, untrimmed.
bool isInviteTokenShape(const QString& text);

// The token in pasted text: the trimmed text when it is a token, else the first "/invite/<43 token
// characters>" not followed by a further token character, anywhere in it; none otherwise.
std::optional<QString> parseInviteToken(const QString& text);

// Whether an inviter's photo address from a preview may be loaded: https only, or plain http on the local
// backend's own host in a build for the local backend. The preview is unauthenticated, so its address is
// outside input.
bool isLoadableInviterPhotoUrl(const QString& url);

class InviteLimits {
 public:
  InviteLimits() = delete;

  static constexpr qint64 kMaxPersonalCap = 10000;
  static constexpr qint64 kMaxGroupCap = 9007199254740991;  // 2^53 - 1

  // The people a personal link admits: 1 through 10000.
  static qint64 clampCap(qint64 n);
  // The people a group link admits, from text: a whole decimal (optionally signed) or "0x" hexadecimal
  // number from 1 through 2^53 - 1; none for anything else.
  static std::optional<qint64> parseGroupCap(const QString& text);
};

}  // namespace larkspan
