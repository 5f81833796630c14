#pragma once

#include "features/chat/domain/message_reactions.h"

#include <QWidget>

class QPushButton;

namespace larkspan {

// One row of the six reaction buttons spread across its width, each its emoji announced by its label.
class ReactionPicker final : public QWidget {
  Q_OBJECT

 public:
  explicit ReactionPicker(QWidget* parent = nullptr);
  QPushButton* button(ReactionKind kind) const;

 signals:
  void picked(ReactionKind kind);
};

}  // namespace larkspan
