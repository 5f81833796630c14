/*
 * Pairs a title and subtitle with a checkbox and separates the two ways its state can change: a
 * toggle by the member is passed on as changed(), while display() sets the state silently.
 */
#include "features/settings/presentation/widgets/settings_switch_row.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace larkspan {

// The checkbox has no text of its own, so the title and subtitle are also given to it as
// accessible name and description.
SettingsSwitchRow::SettingsSwitchRow(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
  const TextTheme& text = AppTheme::of(this)->textTheme;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* titleLabel = new QLabel(title);
  applyTextStyle(titleLabel, text.bodyLarge);
  auto* subtitleLabel = new QLabel(subtitle);
  subtitleLabel->setWordWrap(true);
  applyTextStyle(subtitleLabel, text.bodyMedium.withColor(LarkTokens::builtIn().textSecondary()));
  texts->addWidget(titleLabel);
  texts->addWidget(subtitleLabel);
  row->addLayout(texts, 1);
  switch_ = new QCheckBox;
  switch_->setAccessibleName(title);
  switch_->setAccessibleDescription(subtitle);
  row->addWidget(switch_, 0, Qt::AlignVCenter);
  connect(switch_, &QCheckBox::toggled, this, &SettingsSwitchRow::changed);
}

void SettingsSwitchRow::display(bool on, bool enabled) {
  // Without the blocker, setChecked() would emit toggled() and therefore changed(), and a refresh
  // from the owner's build() would start a save. Signals resume when the blocker goes out of
  // scope.
  const QSignalBlocker quiet(switch_);
  switch_->setChecked(on);
  switch_->setEnabled(enabled);
}

}  // namespace larkspan
