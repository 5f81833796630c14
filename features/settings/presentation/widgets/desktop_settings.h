#pragma once

#include "core/desktop/desktop_updates.h"
#include "platform/state/consumer_widget.h"

#include <QLabel>
#include <QPushButton>

namespace larkspan {

class SettingsSwitchRow;

// The update status line for a state, or none.
std::optional<QString> desktopUpdateStatusLine(const DesktopUpdateState& state);

// This computer: start with Windows (the autostart entry elsewhere), the version line, the update status and
// one update button. The start-up setting is read again whenever the application comes back to the front.
class DesktopSettings : public state::ConsumerWidget {
  Q_OBJECT

 public:
  static inline const QString kSaveFailed = QStringLiteral(
      "Could not save automatic startup. Try again or check your computer’s startup settings.");

  explicit DesktopSettings(state::ProviderContainer& container, QWidget* parent = nullptr);

  SettingsSwitchRow* startupRow() const { return startup_; }
  QLabel* readFailure() const { return readFailure_; }
  QPushButton* retryRead() const { return retry_; }
  QLabel* changeFailure() const { return changeFailure_; }
  QLabel* versionLine() const { return version_; }
  QLabel* statusLine() const { return status_; }
  QPushButton* updateButton() const { return update_; }

  void setApplicationState(Qt::ApplicationState state);

 protected:
  void build() override;

 private:
  QCoro::Task<void> changeStartup(bool on);

  std::optional<QString> failure_;
  bool installAction_ = false;
  SettingsSwitchRow* startup_;
  QLabel* readFailure_;
  QPushButton* retry_;
  QLabel* changeFailure_;
  QLabel* version_;
  QLabel* status_;
  QPushButton* update_;
};

}  // namespace larkspan
