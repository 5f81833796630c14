/*
 * Walks up the parent chain, using dynamic_cast because the interface is not a QObject; a null
 * widget gives null.
 */
#include "core/widgets/transient_message_host.h"

#include <QWidget>

namespace larkspan {

TransientMessageHost* TransientMessageHost::of(const QWidget* widget) {
  for (auto* w = const_cast<QWidget*>(widget); w != nullptr; w = w->parentWidget()) {
    if (auto* host = dynamic_cast<TransientMessageHost*>(w))
      return host;
  }
  return nullptr;
}

}  // namespace larkspan
