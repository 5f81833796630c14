#pragma once

#include <QString>

#include <optional>

namespace larkspan {

// The checks of the event forms. Each gives the sentence of the first fault, or none when the text is
// accepted. Lengths are Unicode code points after trimming.
std::optional<QString> eventTitleError(const QString& title);
std::optional<QString> eventPlaceError(const QString& place);

constexpr int kEventTitleMost = 80;
constexpr int kEventPlaceMost = 120;

}  // namespace larkspan
