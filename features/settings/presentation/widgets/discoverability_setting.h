#pragma once

#include "features/settings/presentation/settings_sources.h"
#include "platform/state/consumer_widget.h"

namespace larkspan {

class InlineError;
class SettingsSwitchRow;

// "Let people find me": the profile's discoverability. The switch shows the profile's value and never moves
// by itself; a save that fails for the same account shows "Could not save this setting. Try again.".
class DiscoverabilitySetting : public state::ConsumerWidget {
  Q_OBJECT

 public:
  DiscoverabilitySetting(state::ProviderContainer& container, SettingsSources sources,
                         QWidget* parent = nullptr);

  SettingsSwitchRow* row() const { return row_; }
  InlineError* errorRow() const { return error_; }
  bool isSaving() const { return saving_; }

 protected:
  void build() override;

 private:
  QCoro::Task<void> change(bool on);

  SettingsSources sources_;
  bool saving_ = false;
  std::optional<QString> failure_;
  SettingsSwitchRow* row_;
  InlineError* error_;
};

}  // namespace larkspan
