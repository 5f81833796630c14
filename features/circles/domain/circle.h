#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace larkspan {

// The member's own entry for one circle, in the member's inbox. Immutable value.
struct CircleInbox {
  QString id;
  QString name;
  int unreadCount = 0;
  std::optional<QDateTime> archivedAt;  // none unless archived
  bool hidden = false;
  QDateTime updatedAt;
  std::optional<QString> directPartnerUid;

  friend bool operator==(const CircleInbox&, const CircleInbox&) = default;
};

// A circle's document. Immutable value.
struct Circle {
  QString id;
  QString name;
  int memberCount = 0;
  int mediaCount = 0;
  bool isDirect = false;
  std::optional<QString> photoPath;

  friend bool operator==(const Circle&, const Circle&) = default;
};

}  // namespace larkspan
