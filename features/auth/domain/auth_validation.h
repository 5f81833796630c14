#pragma once

#include <QString>

#include <optional>

namespace larkspan {

// The shape an e-mail address must have once trimmed: something, "@", something, ".", something, with no
// white space and no second "@".
inline constexpr char kEmailShape[] = R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)";

// None for an acceptable address, else the sentence to show: "Enter your email address." for an empty (or
// blank) text, "Enter a valid email address." for any other that does not have the shape.
std::optional<QString> validateEmail(const QString& text);

// The rule for a new password, counted in UTF-16 code units and not trimmed (spaces count): fewer than 8
// gives "Use at least 8 characters.", more than 4096 "Use 4096 characters or fewer.".
std::optional<QString> validateNewPassword(const QString& text);

}  // namespace larkspan
