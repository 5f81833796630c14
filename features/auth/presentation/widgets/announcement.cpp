/*
 * Keeps one 1 by 1 alert label as a direct child of the context widget, found again by object
 * name, and sets its accessible name before raising the announcement.
 */
#include "features/auth/presentation/widgets/announcement.h"

#include "core/widgets/accessible_node.h"

#include <QLabel>

namespace larkspan {

void announce(QWidget* context, const QString& text) {
  auto* node = context->findChild<QLabel*>(QStringLiteral("announcement"), Qt::FindDirectChildrenOnly);
  if (node == nullptr) {
    node = new QLabel(context);
    node->setObjectName(QStringLiteral("announcement"));
    node->setGeometry(0, 0, 1, 1);
    setAccessibleRole(node, QAccessible::AlertMessage);
    node->show();
  }
  node->setAccessibleName(text);
  announceLiveRegion(node);
}

}  // namespace larkspan
