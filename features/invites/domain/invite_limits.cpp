/*
 * Checks text and numbers from outside before the invitation code uses them: tokens, photo
 * addresses and the caps of links. The parse functions answer none for input they refuse, while
 * clampCap pulls a number into range instead. The patterns are function-local statics, built on
 * first use and shared by later calls.
 */
#include "features/invites/domain/invite_limits.h"

#include "features/invites/domain/invite_config.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace larkspan {

namespace {

const QRegularExpression& tokenPattern() {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
  return pattern;
}

// The closing lookahead refuses a longer run: 44 token characters after "/invite/" give no match
// there, not the first 43.
const QRegularExpression& linkInText() {
  static const QRegularExpression pattern(QStringLiteral("/invite/([A-Za-z0-9_-]{43})(?![A-Za-z0-9_-])"));
  return pattern;
}

}  // namespace

bool isInviteTokenShape(const QString& text) {
  // "$" would also match before a final newline; the length check keeps the match to the whole text.
  return text.size() == 43 && tokenPattern().match(text).hasMatch();
}

std::optional<QString> parseInviteToken(const QString& text) {
  const QString trimmed = text.trimmed();
  if (isInviteTokenShape(trimmed))
    return trimmed;
  const QRegularExpressionMatch match = linkInText().match(trimmed);
  if (match.hasMatch())
    return match.captured(1);
  return std::nullopt;
}

bool isLoadableInviterPhotoUrl(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty())
    return false;
  if (parsed.scheme() == QStringLiteral("https"))
    return true;
  // QUrl gives the host in lower case, so the configured host has to be lower case to match. An
  // empty one admits no plain http address.
  const QString localHost = QStringLiteral(LARKSPAN_LOCAL_BACKEND_HOST);
  return parsed.scheme() == QStringLiteral("http") && !localHost.isEmpty() && parsed.host() == localHost;
}

// 0 becomes 1 and 20000 becomes 10000.
qint64 InviteLimits::clampCap(qint64 n) {
  return std::clamp<qint64>(n, 1, kMaxPersonalCap);
}

std::optional<qint64> InviteLimits::parseGroupCap(const QString& text) {
  QString digits = text.trimmed();
  bool negative = false;
  if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
    negative = digits.startsWith(u'-');
    digits = digits.mid(1);
  }
  int base = 10;
  // The prefix is looked for after the sign is removed, so "+0x10" reads as 16.
  if (digits.startsWith(QStringLiteral("0x")) || digits.startsWith(QStringLiteral("0X"))) {
    base = 16;
    digits = digits.mid(2);
  }
  static const QRegularExpression decimal(QStringLiteral("^[0-9]+$"));
  static const QRegularExpression hexadecimal(QStringLiteral("^[0-9A-Fa-f]+$"));
  // The digits are checked before the conversion because toULongLong is more lenient, for instance
  // about blanks. A lone "+" or "0x" leaves nothing to match and gives none, as does a second
  // sign.
  if (!(base == 10 ? decimal : hexadecimal).match(digits).hasMatch())
    return std::nullopt;
  bool ok = false;
  const qulonglong value = digits.toULongLong(&ok, base);
  // A value too large for 64 bits does not parse: it is beyond the bound anyway.
  if (!ok || negative || value < 1 || value > static_cast<qulonglong>(kMaxGroupCap))
    return std::nullopt;
  return static_cast<qint64>(value);
}

}  // namespace larkspan
