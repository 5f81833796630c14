/*
 * Cleans and checks the text of the profile forms and builds storage paths for avatars. Normalise
 * first and validate the result: validateDisplayName tests for an empty string, so a name of
 * blanks is caught only after normaliseDisplayName has trimmed it away.
 */
#include "features/profile/domain/profile_validation.h"

#include <QRegularExpression>

#include <stdexcept>

namespace larkspan {

// A character stored as a surrogate pair has size 2 in QString but counts as 1 here.
int codePointCount(const QString& text) {
  return static_cast<int>(text.toUcs4().size());
}

QString normaliseDisplayName(const QString& text) {
  static const QRegularExpression controls(QStringLiteral("[\\x{0000}-\\x{001F}\\x{007F}]+"));
  static const QRegularExpression spaces(QStringLiteral("\\s+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
  QString name = text;
  // Control characters go first, so the spaces they leave merge with their neighbours: a space,
  // U+0001 and a space become three spaces, then one.
  name.replace(controls, QStringLiteral(" "));
  name.replace(spaces, QStringLiteral(" "));
  return name.trimmed();
}

std::optional<QString> validateDisplayName(const QString& name) {
  if (name.isEmpty())
    return QStringLiteral("Enter your name.");
  if (codePointCount(name) > kDisplayNameMaxCodePoints)
    return QStringLiteral("Use 50 characters or fewer.");
  return std::nullopt;
}

std::optional<QString> normaliseBio(const QString& text) {
  // Only the ends are trimmed; line breaks inside the bio stay.
  const QString trimmed = text.trimmed();
  return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

std::optional<QString> validateBio(const std::optional<QString>& bio) {
  if (bio && codePointCount(*bio) > kBioMaxCodePoints)
    return QStringLiteral("Use 160 characters or fewer.");
  return std::nullopt;
}

QString avatarPath(const QString& contentType, const QString& fileId, const QString& uid) {
  QString extension;
  if (contentType == QLatin1String("image/jpeg"))
    extension = QStringLiteral("jpg");
  else if (contentType == QLatin1String("image/png"))
    extension = QStringLiteral("png");
  else if (contentType == QLatin1String("image/webp"))
    extension = QStringLiteral("webp");
  else
    throw std::invalid_argument("contentType: Not an avatar type");
  return QStringLiteral("users/") + uid + QStringLiteral("/avatar/") + fileId + '.' + extension;
}

}  // namespace larkspan
