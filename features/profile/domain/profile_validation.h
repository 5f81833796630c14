#pragma once

#include <QString>

#include <optional>

namespace larkspan {

// The name and bio rules of the profile forms. Lengths count Unicode code points: a character outside the
// basic multilingual plane counts once, a character made of several code points (a flag, a skin-tone emoji)
// counts each of them.

inline constexpr int kDisplayNameMaxCodePoints = 50;
inline constexpr int kBioMaxCodePoints = 160;

// Runs of control characters become one space, runs of white space (Unicode spaces included) one space, and
// the ends are trimmed.
QString normaliseDisplayName(const QString& text);
// On a normalised name: "Enter your name." when empty, "Use 50 characters or fewer." when longer.
std::optional<QString> validateDisplayName(const QString& name);
// Trimmed; none when nothing is left.
std::optional<QString> normaliseBio(const QString& text);
// "Use 160 characters or fewer." when longer; none stays valid.
std::optional<QString> validateBio(const std::optional<QString>& bio);

int codePointCount(const QString& text);

// "users/<uid>/avatar/<fileId>.<jpg|png|webp>". Any other content type is a programming error
// (std::invalid_argument "contentType: Not an avatar type").
QString avatarPath(const QString& contentType, const QString& fileId, const QString& uid);

}  // namespace larkspan
