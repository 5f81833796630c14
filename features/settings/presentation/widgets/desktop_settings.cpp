/*
 * Shows the start-up switch and the update controls for this computer, both driven by providers.
 * The constructor creates the widgets and connects them, and build() derives their texts,
 * visibility and enabled state from the two providers plus the local failure_ text. A click does
 * not change the widgets directly: it goes to a provider's notifier or invalidates a provider, and
 * the watched result brings build() round again. build() also records in installAction_ what the
 * update button currently means, and the click handler reads it back.
 */
#include "features/settings/presentation/widgets/desktop_settings.h"

#include "core/desktop/desktop_update_providers.h"
#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/settings_layout.h"
#include "features/settings/presentation/widgets/settings_switch_row.h"

#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace larkspan {

// The switch has no default and ends in Q_UNREACHABLE, so a status without a case here would be
// undefined behaviour. Add a case whenever the enum grows.
std::optional<QString> desktopUpdateStatusLine(const DesktopUpdateState& state) {
  switch (state.status) {
    case DesktopUpdateStatus::idle:
      return std::nullopt;
    case DesktopUpdateStatus::checking:
      return QStringLiteral("Checking for updates…");
    case DesktopUpdateStatus::upToDate:
      return QStringLiteral("Larkspan is up to date.");
    case DesktopUpdateStatus::available:
      return QStringLiteral("Version %1 is ready to install.")
          .arg(state.release ? state.release->version : QString());
    case DesktopUpdateStatus::downloading: {
      QString line = QStringLiteral("Downloading the update");
      // Progress is a fraction that is rounded to a whole percentage: 0.426 becomes 42.6, then 43,
      // and the line reads "Downloading the update (43%)…". Without a progress value the bracketed
      // part is left out.
      if (state.progress)
        line += QStringLiteral(" (%1%)").arg(static_cast<int>(std::lround(*state.progress * 100)));
      return line + QStringLiteral("…");
    }
    case DesktopUpdateStatus::installing:
      return QStringLiteral("Installing. Larkspan restarts.");
    // A known release means the check had succeeded and the download is what failed; without one,
    // the check itself failed.
    case DesktopUpdateStatus::failed:
      return state.release ? QStringLiteral("The update did not download. Try again.")
                           : QStringLiteral("Could not check for updates. Try again later.");
  }
  Q_UNREACHABLE();
}

// rebuild() comes last because build() writes to the widgets created here. The connections use
// `this` as context, so Qt drops them when the widget is destroyed, including the one to the
// application object, which outlives it.
DesktopSettings::DesktopSettings(state::ProviderContainer& container, QWidget* parent)
    : ConsumerWidget(container, parent) {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addSpacing(static_cast<int>(t.spaceLg));
  column->addWidget(settingsHeading(QStringLiteral("This computer")));
  startup_ = new SettingsSwitchRow(
      QStringLiteral("Open when Windows starts"),
      QStringLiteral("Starts in the tray after you sign in, including after a restart."));
  column->addWidget(startup_);
  readFailure_ = new QLabel(QStringLiteral("Could not read automatic startup."));
  applyTextStyle(readFailure_, text.bodySmall.withColor(t.textSecondary()));
  column->addWidget(readFailure_);
  retry_ = new QPushButton(QStringLiteral("Try again"));
  retry_->setFlat(true);
  setButtonKind(retry_, ButtonKind::Text);
  column->addWidget(retry_, 0, Qt::AlignLeft);
  changeFailure_ = new QLabel;
  changeFailure_->setWordWrap(true);
  applyTextStyle(changeFailure_, text.bodySmall.withColor(t.textSecondary()));
  column->addWidget(changeFailure_);
  column->addSpacing(static_cast<int>(t.spaceSm));
  version_ = new QLabel(
      QStringLiteral("Version %1 (build %2)").arg(currentDesktopVersion()).arg(currentDesktopBuild()));
  applyTextStyle(version_, text.bodyMedium);
  column->addWidget(version_);
  status_ = new QLabel;
  applyTextStyle(status_, text.bodySmall.withColor(t.textSecondary()));
  column->addWidget(status_);
  column->addSpacing(static_cast<int>(t.spaceSm));
  update_ = new QPushButton;
  column->addWidget(update_, 0, Qt::AlignLeft);

  connect(startup_, &SettingsSwitchRow::changed, this, [this](bool on) { changeStartup(on); });
  // Invalidating drops the failed result so that the setting is read again. `this->` is needed
  // because the constructor's `container` parameter hides the member function of the same name.
  connect(retry_, &QPushButton::clicked, this,
          [this] { this->container().invalidate(openAtStartupProvider); });
  connect(update_, &QPushButton::clicked, this, [this] {
    auto updates = this->container().notifier(desktopUpdatesProvider);
    // Read at click time, not when connecting, so the action matches the label that the latest
    // build() put on the button.
    if (installAction_)
      updates->install();
    else
      updates->check();
  });
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) { setApplicationState(state); });
  rebuild();
}

// A read already in progress is left alone, so coming to the front during the first load does not
// start it over. Otherwise the setting is read again, since it may have been changed outside the
// application in the meantime.
void DesktopSettings::setApplicationState(Qt::ApplicationState state) {
  if (state == Qt::ApplicationActive && !container().read(openAtStartupProvider).isLoading())
    container().invalidate(openAtStartupProvider);
}

void DesktopSettings::build() {
  const auto startup = watch(openAtStartupProvider);
  const bool* on = startup.data();
  // A failed read counts as failed also while the container retries it.
  const bool readFailed = startup.hasError();
  // While loading or after an error the switch is disabled, so a member cannot toggle from a value
  // that is not known to be current. With no data at all it shows off.
  startup_->display(on && *on, !startup.isLoading() && !startup.hasError());
  readFailure_->setVisible(readFailed);
  retry_->setVisible(readFailed);
  changeFailure_->setText(failure_.value_or(QString()));
  changeFailure_->setVisible(failure_.has_value());

  const DesktopUpdateState updates = watch(desktopUpdatesProvider);
  const std::optional<QString> line = desktopUpdateStatusLine(updates);
  status_->setText(line.value_or(QString()));
  status_->setVisible(line.has_value());
  // A failed state that still holds a release offers the install again, while a failed check has
  // no release and falls back to "Check for updates". Requiring the release also means install()
  // is not offered with nothing to install.
  installAction_ = updates.release && (updates.status == DesktopUpdateStatus::available ||
                                       updates.status == DesktopUpdateStatus::failed);
  update_->setText(installAction_ ? QStringLiteral("Update and restart")
                                  : QStringLiteral("Check for updates"));
  setButtonKind(update_, installAction_ ? ButtonKind::Primary : ButtonKind::Outlined);
  // These three states are never install actions, so the button is disabled exactly while one of
  // them lasts.
  const bool busy = updates.status == DesktopUpdateStatus::checking ||
                    updates.status == DesktopUpdateStatus::downloading ||
                    updates.status == DesktopUpdateStatus::installing;
  update_->setEnabled(installAction_ || !busy);
}

// Clearing the old message and rebuilding before the save removes a stale error. It also puts the
// switch back to the provider's value, so the new position shows once the provider reports it.
QCoro::Task<void> DesktopSettings::changeStartup(bool on) {
  failure_.reset();
  rebuild();
  // The widget may be deleted while set() is pending. The QPointer then becomes null and the
  // failure is dropped instead of being written to a dead object.
  QPointer<DesktopSettings> self(this);
  auto startup = container().notifier(openAtStartupProvider);
  bool failed = false;
  try {
    co_await startup->set(on);
  } catch (...) {
    failed = true;
  }
  if (failed && self) {
    self->failure_ = kSaveFailed;
    self->rebuild();
  }
}

}  // namespace larkspan
