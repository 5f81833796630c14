/*
 * Puts an optional child into a layout without margins or spacing, which also makes this widget
 * its parent.
 */
#include "core/widgets/single_child_view.h"

#include <QVBoxLayout>

namespace larkspan {

SingleChildView::SingleChildView(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child)
    layout->addWidget(child);
}

}  // namespace larkspan
