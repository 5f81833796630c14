/*
 * Stacks a label, a field and an optional caption in one column and gives the field its accessible
 * name. Enclosed widgets find it by walking up their parents with scopeOf() and labelOf(), and
 * labelChanged tells them when to ask again. The constructor fills the column first, because
 * setCaption() later reaches the gap by its position. The field must not be null.
 */
#include "core/widgets/labeled_field.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cmath>

#include "core/theme/app_theme.h"
#include "core/widgets/accessible_node.h"
#include "core/widgets/wrapped_label.h"

namespace larkspan {

LabeledField::LabeledField(const QString& label, QWidget* field, std::optional<QString> caption,
                           QWidget* parent)
    : QWidget(parent),
      label_(label),
      caption_(std::move(caption)),
      labelView_(new QLabel),
      field_(field),
      captionView_(new WrappedLabel) {
  setAccessibilityHidden(labelView_);
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(labelView_);
  layout->addSpacing(static_cast<int>(std::round(tokens.spaceSm)));
  layout->addWidget(field_);
  layout->addSpacing(static_cast<int>(std::round(tokens.spaceXs)));
  layout->addWidget(captionView_);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  setFocusProxy(field_);
  labelView_->setText(label_.toUpper());
  // Runs only after the layout has parented the caption view, since showing a parentless widget
  // would open it as a window of its own.
  setCaption(caption_);
  applyStyles();
  nameField();
}

void LabeledField::setLabel(const QString& label) {
  if (label == label_) {
    return;
  }
  label_ = label;
  labelView_->setText(label_.toUpper());
  nameField();
  // Listeners may call labelOf() at once, so the stored text, the view and the field's name are up
  // to date before the signal goes out.
  emit labelChanged(label_);
}

void LabeledField::setCaption(const std::optional<QString>& caption) {
  caption_ = caption;
  captionView_->setText(caption.value_or(QString()));
  captionView_->setVisible(caption.has_value());
  // The gap above the caption goes with it.
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  // The items are label 0, gap 1, field 2, gap 3 and caption 4, so adding one above the caption
  // shifts this index. Without a caption the gap gets height 0.
  if (QLayoutItem* gap = layout->itemAt(3); gap != nullptr && gap->spacerItem() != nullptr) {
    const int height = caption ? static_cast<int>(std::round(LarkTokensContext::tokens(this).spaceXs)) : 0;
    gap->spacerItem()->changeSize(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout->invalidate();
  }
}

// The field is announced with the label as written. A composite field names the text field inside it, the
// node a screen reader lands on.
void LabeledField::nameField() {
  QWidget* target = field_;
  if (qobject_cast<QLineEdit*>(field_) == nullptr) {
    if (auto* edit = field_->findChild<QLineEdit*>()) {
      target = edit;
    }
  }
  target->setAccessibleName(label_);
}

void LabeledField::applyStyles() {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  applyTextStyle(labelView_, LarkTextStyles::overline(tokens));
  applyTextStyle(captionView_, AppTheme::of(this)->textTheme.labelLarge);
}

void LabeledField::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ParentChange) {
    applyStyles();
  }
  QWidget::changeEvent(event);
}

LabeledField* LabeledField::scopeOf(const QWidget* context) {
  // Starting at the parent keeps a LabeledField from being its own scope; a null context ends the
  // loop at once.
  for (QWidget* w = context != nullptr ? context->parentWidget() : nullptr; w != nullptr;
       w = w->parentWidget()) {
    if (auto* scope = qobject_cast<LabeledField*>(w)) {
      return scope;
    }
  }
  return nullptr;
}

std::optional<QString> LabeledField::labelOf(const QWidget* context) {
  if (const LabeledField* scope = scopeOf(context)) {
    return scope->label();
  }
  return std::nullopt;
}

}  // namespace larkspan
