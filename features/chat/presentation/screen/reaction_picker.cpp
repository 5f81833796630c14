/*
 * Builds one button per entry of kReactionKinds and turns a click on it into picked() with that
 * button's kind; the picker keeps no selection of its own.
 */
#include "features/chat/presentation/screen/reaction_picker.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace larkspan {

ReactionPicker::ReactionPicker(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ReactionPicker"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  for (ReactionKind kind : kReactionKinds) {
    auto* button = new QPushButton(ReactionGlyph::glyph(kind), this);
    setButtonKind(button, ButtonKind::Text);
    applyTextStyle(button, AppTheme::of(this)->textTheme.titleLarge);
    button->setAccessibleName(ReactionGlyph::label(kind));
    button->setToolTip(ReactionGlyph::label(kind));
    button->setCursor(Qt::PointingHandCursor);
    // The kind is stored on the widget so that button() can find it without a separate map.
    button->setProperty("reactionKind", static_cast<int>(kind));
    row->addWidget(button, 1);
    connect(button, &QPushButton::clicked, this, [this, kind] { emit picked(kind); });
  }
}

// A missing property reads as 0, so another QPushButton added below this widget could be mistaken
// for the kind with value 0.
QPushButton* ReactionPicker::button(ReactionKind kind) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->property("reactionKind").toInt() == static_cast<int>(kind))
      return b;
  return nullptr;
}

}  // namespace larkspan
