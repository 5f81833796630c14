#pragma once

#include "core/widgets/shell_icons.h"

#include <QString>

#include <array>
#include <optional>

namespace larkspan {

// The four tabs of the home shell, in branch order: the value's index is its branch index in the home shell
// route.
class HomeTab {
 public:
  enum Value { circles, events, feed, people };

  constexpr HomeTab(Value value) : value_(value) {}  // NOLINT: a tab reads as its value

  static const std::array<HomeTab, 4>& all();
  // None outside 0 to 3.
  static std::optional<HomeTab> fromIndex(int index);
  // True when the path is one of the four root paths exactly.
  static bool isRoot(const QString& path);

  constexpr Value value() const { return value_; }
  constexpr int index() const { return static_cast<int>(value_); }
  QString label() const;
  ShellIcon icon() const;
  QString rootPath() const;

  constexpr operator Value() const { return value_; }  // NOLINT: for switch and ==

 private:
  Value value_;
};

}  // namespace larkspan
