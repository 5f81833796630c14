/*
 * Builds the photo row of a profile form and keeps it matched to one Options value. The widget
 * holds no photo state beyond that: a click only calls the owner's callback, and the row changes
 * when the owner passes new options to setOptions, which runs refresh.
 */
#include "features/profile/presentation/avatar_editor.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/accessible_node.h"
#include "core/widgets/tap_target.h"
#include "features/profile/presentation/person_avatar.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace larkspan {

AvatarEditor::AvatarEditor(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  const LarkTokens t = LarkTokens::builtIn();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(static_cast<int>(t.spaceMd));
  avatar_ = new PersonAvatar(56, std::nullopt);
  avatar_->setShowsFallback(false);
  // Here the avatar is the form's photo, announced as an image.
  setAccessibilityHidden(avatar_, false);
  setAccessibleRole(avatar_, QAccessible::Graphic);
  row->addWidget(avatar_, 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout;
  column->setSpacing(0);
  pick_ = new QPushButton;
  setButtonKind(pick_, ButtonKind::Outlined);
  remove_ = new QPushButton(QStringLiteral("Remove photo"));
  remove_->setFlat(true);
  setMutedTextButton(remove_);
  column->addWidget(pick_, 0, Qt::AlignLeft);
  column->addWidget(remove_, 0, Qt::AlignLeft);
  row->addLayout(column);
  row->addStretch(1);
  // The callbacks are looked up at click time, so ones given later through setOptions take effect
  // without reconnecting; an empty one makes the click do nothing.
  connect(pick_, &QPushButton::clicked, this, [this] {
    if (options_.onPick && !options_.busy)
      options_.onPick();
  });
  connect(remove_, &QPushButton::clicked, this, [this] {
    if (options_.onRemove && !options_.busy)
      options_.onRemove();
  });
  // Comes after addLayout has given the buttons a parent: showing a parentless widget would open
  // it as its own window.
  refresh();
}

void AvatarEditor::setOptions(Options options) {
  // Replaces everything, callbacks included; a field left unset is cleared.
  options_ = std::move(options);
  refresh();
}

void AvatarEditor::refresh() {
  avatar_->setBytes(options_.photo ? std::optional<QByteArray>(options_.photo->bytes) : std::nullopt);
  avatar_->setPhotoPath(options_.photoPath);
  avatar_->setAccessibleName(hasPhoto() ? QStringLiteral("Your photo") : QStringLiteral("No photo yet"));
  pick_->setText(hasPhoto() ? QStringLiteral("Change photo") : QStringLiteral("Choose photo"));
  pick_->setEnabled(!options_.busy);
  remove_->setVisible(hasPhoto());
  remove_->setEnabled(!options_.busy);
}

}  // namespace larkspan
