/*
 * Answers what the shell needs to know about a tab from its enum value alone: its words, its icon
 * and the path its branch starts at. Index and path lookups both go through the one array in
 * all(), so a tab missing there is unknown to fromIndex and isRoot even if the switches below
 * handle it.
 */
#include "app/shell/home_tab.h"

#include "app/router/app_routes.h"

namespace larkspan {

const std::array<HomeTab, 4>& HomeTab::all() {
  static const std::array<HomeTab, 4> tabs{HomeTab::circles, HomeTab::events, HomeTab::feed, HomeTab::people};
  return tabs;
}

std::optional<HomeTab> HomeTab::fromIndex(int index) {
  if (index < 0 || index >= static_cast<int>(all().size()))
    return std::nullopt;
  return all()[static_cast<size_t>(index)];
}

bool HomeTab::isRoot(const QString& path) {
  // Compares whole paths, so a longer path that merely starts with a tab's root does not count as
  // one.
  for (const HomeTab tab : all()) {
    if (path == tab.rootPath())
      return true;
  }
  return false;
}

QString HomeTab::label() const {
  switch (value_) {
    case circles:
      return QStringLiteral("Circles");
    case events:
      return QStringLiteral("Events");
    case feed:
      return QStringLiteral("Feed");
    case people:
      return QStringLiteral("People");
  }
  return {};
}

ShellIcon HomeTab::icon() const {
  switch (value_) {
    case circles:
      return ShellIcon::groups;
    case events:
      return ShellIcon::calendar;
    case feed:
      return ShellIcon::list;
    case people:
      return ShellIcon::contacts;
  }
  // Reached only by a value outside the enum, since every tab returns above.
  return ShellIcon::groups;
}

QString HomeTab::rootPath() const {
  switch (value_) {
    case circles:
      return kCirclesPath;
    case events:
      return kEventsPath;
    case feed:
      return kFeedPath;
    case people:
      return kPeoplePath;
  }
  return {};
}

}  // namespace larkspan
