/*
 * Wires the desktop services into the state container and runs the start-up setting. The window
 * provider has to be overridden before the focus provider watches it, while the registration and
 * updater providers construct their own objects. OpenAtStartup reads its first value from the
 * registration; a change then goes write, read back, publish, so the state shows what the system
 * reports and not what was asked for.
 */
#include "core/desktop/desktop_update_providers.h"

#include "platform/state/errors.h"

#include <QCoreApplication>
#include <QDir>

#ifdef Q_OS_WIN
#include "core/desktop/start_with_windows.h"
#include "platform/plugins/qt_process_runner.h"
#else
#include "core/desktop/xdg_autostart.h"
#endif

#include <exception>

namespace larkspan {

const state::Provider<std::shared_ptr<DesktopWindow>> desktopWindowProvider{
    "desktopWindowProvider", [](state::Ref) -> std::shared_ptr<DesktopWindow> {
      throw state::ProgrammingError(
          QStringLiteral("desktopWindowProvider: start-up provides the desktop window"));
    }};

const state::StreamProvider<bool> windowFocusedProvider{
    "windowFocusedProvider",
    [](state::Ref ref) { return ref.watch(desktopWindowProvider)->focusChanges(); },
    {.autoDispose = true}};

const state::Provider<std::shared_ptr<StartupRegistration>> startupRegistrationProvider{
    "startupRegistrationProvider", [](state::Ref) -> std::shared_ptr<StartupRegistration> {
      // The module runs inside the host program: this is the program the entry must start.
      const QString program = QCoreApplication::applicationFilePath();
#ifdef Q_OS_WIN
      // Qt gives the application path with forward slashes, so it is turned into the backslash
      // form before it becomes the Windows start-up entry.
      return std::make_shared<StartWithWindows>(std::make_shared<plugins::QtProcessRunner>(),
                                                QDir::toNativeSeparators(program));
#else
      return std::make_shared<XdgAutostart>(program, XdgAutostart::configHomeFromEnvironment());
#endif
    }};

const state::AsyncNotifierProvider<OpenAtStartup> openAtStartupProvider{"openAtStartupProvider",
                                                                        {.autoDispose = true}};

const state::Provider<std::shared_ptr<DesktopUpdater>> desktopUpdaterProvider{
    "desktopUpdaterProvider",
    [](state::Ref) { return std::make_shared<DesktopUpdater>(desktopUpdateFeed()); }};

const state::NotifierProvider<DesktopUpdates> desktopUpdatesProvider{"desktopUpdatesProvider"};

QCoro::Task<bool> OpenAtStartup::build() {
  auto registration = ref().watch(startupRegistrationProvider);
  co_return co_await registration->isEnabled();
}

QCoro::Task<> OpenAtStartup::set(bool value) {
  // The reloading state set below makes an overlapping call return here. The same test drops a
  // call made while the first read is still running.
  if (state().isLoading())
    co_return;
  // Held for the whole action: an auto-dispose notifier whose page closed still gets its answer.
  auto hold = keepAlive();
  auto live = liveness();
  // Copied before the reloading state replaces it, so a failed write or read can put it back.
  const state::AsyncValue<bool> remembered = state();
  auto registration = ref().read(startupRegistrationProvider);
  setState(remembered.reloading(state::LoadingReason::Refresh));

  bool actual = false;
  std::exception_ptr failure;
  try {
    co_await registration->setEnabled(value);
    actual = co_await registration->isEnabled();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (live)
      setState(remembered);
    std::rethrow_exception(failure);
  }
  if (live)
    setData(actual);
  // Thrown outside the try block, so the remembered state is not restored: after set(true) with a
  // read-back of false, the state holds false and the caller gets SettingNotSaved.
  if (actual != value) {
    throw StartupFailure(StartupFailure::Code::SettingNotSaved, QString::fromLatin1(kStartupSettingNotSaved));
  }
}

}  // namespace larkspan
