/*
 * Connects the discoverability switch to the profile repository, with the watched profile as the
 * sole source of the switch's position. A click enters change(), which locks the row through
 * saving_, sends the new value for the current uid and unlocks the row afterwards. build()
 * combines the profile, the uid, saving_ and failure_ into what is shown, so each change to those
 * two fields is followed by a rebuild().
 */
#include "features/settings/presentation/widgets/discoverability_setting.h"

#include "core/widgets/inline_error.h"
#include "features/profile/domain/profile_providers.h"
#include "features/profile/domain/profile_repository.h"
#include "features/settings/presentation/widgets/settings_switch_row.h"

#include <QPointer>
#include <QVBoxLayout>

namespace larkspan {

// build() and change() dereference `connectionUid` unchecked, so it must be non-null and its
// provider must outlive this widget.
DiscoverabilitySetting::DiscoverabilitySetting(state::ProviderContainer& container, SettingsSources sources,
                                               QWidget* parent)
    : ConsumerWidget(container, parent), sources_(sources) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  row_ = new SettingsSwitchRow(
      QStringLiteral("Let people find me"),
      QStringLiteral("People can find you by your exact verified email address or by "
                     "matching their contacts with your verified email or phone number. "
                     "Turning this off does not remove existing connections."));
  column->addWidget(row_);
  error_ = new InlineError;
  error_->hide();
  column->addWidget(error_);
  connect(row_, &SettingsSwitchRow::changed, this, [this](bool on) { change(on); });
  rebuild();
}

void DiscoverabilitySetting::build() {
  const auto profile = watch(currentProfileProvider);
  const std::optional<QString> uid = watch(*sources_.connectionUid);
  const auto* value = profile.data();
  const bool hasProfile = value && value->has_value();
  // Without a profile the switch shows off. It accepts input just when a profile is loaded, a uid
  // is present and no save is pending.
  row_->display(hasProfile && (*value)->discoverableByContacts, !saving_ && hasProfile && uid.has_value());
  error_->setMessage(failure_.value_or(QString()));
  error_->setVisible(failure_.has_value());
}

QCoro::Task<void> DiscoverabilitySetting::change(bool on) {
  if (saving_)
    co_return;
  const std::optional<QString> uid = container().read(*sources_.connectionUid);
  // The click has already moved the checkbox, so the rebuild is needed to set it back to the
  // profile's value when there is no account to save for.
  if (!uid) {
    rebuild();
    co_return;
  }
  saving_ = true;
  failure_.reset();
  rebuild();
  // Guards the time after the co_await: if the widget was deleted during the save, the coroutine
  // ends before touching any member.
  QPointer<DiscoverabilitySetting> self(this);
  auto repository = container().read(profileRepositoryProvider);
  bool failed = false;
  try {
    co_await repository->setDiscoverable(*uid, on);
  } catch (...) {
    failed = true;
  }
  if (!self)
    co_return;
  // The uid is read again because the account may have changed during the save. If "a" started it
  // and "b" is current now, the failure concerns "a" and is not shown to "b".
  if (failed && container().read(*sources_.connectionUid) == uid)
    failure_ = QStringLiteral("Could not save this setting. Try again.");
  // Reset after success and failure alike; otherwise the row would stay disabled and change()
  // would ignore later clicks.
  saving_ = false;
  rebuild();
}

}  // namespace larkspan
