/*
 * Checks typed sign-in fields and returns the sentence to show, or none when the text passes.
 */
#include "features/auth/domain/auth_validation.h"

#include <QRegularExpression>

namespace larkspan {

std::optional<QString> validateEmail(const QString& text) {
  // Unicode white space counts as white space here, as it does for the trim.
  static const QRegularExpression shape(QString::fromLatin1(kEmailShape),
                                        QRegularExpression::UseUnicodePropertiesOption);
  // Only the check sees the trimmed text; the caller's string keeps its outer spaces.
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty())
    return QStringLiteral("Enter your email address.");
  if (!shape.match(trimmed).hasMatch())
    return QStringLiteral("Enter a valid email address.");
  return std::nullopt;
}

std::optional<QString> validateNewPassword(const QString& text) {
  // Counts UTF-16 units of the untrimmed text, so spaces count and four emoji of two units each
  // reach 8.
  if (text.size() < 8)
    return QStringLiteral("Use at least 8 characters.");
  if (text.size() > 4096)
    return QStringLiteral("Use 4096 characters or fewer.");
  return std::nullopt;
}

}  // namespace larkspan
