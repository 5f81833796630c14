#pragma once

#include "core/desktop/desktop_updates.h"
#include "core/desktop/desktop_window.h"
#include "core/desktop/startup_registration.h"
#include "platform/state/future_provider.h"
#include "platform/state/notifier_provider.h"
#include "platform/state/provider.h"
#include "platform/state/stream_provider.h"

#include <memory>

namespace larkspan {

// The desktop window of this process. Start-up makes it before the container exists and provides it with
// overrideWithValue; read without that it is a programming error.
extern const state::Provider<std::shared_ptr<DesktopWindow>> desktopWindowProvider;

// Whether the window is shown and focused: now, then after each change. Auto-dispose.
extern const state::StreamProvider<bool> windowFocusedProvider;

// The start-up entry for the running program: the registry entry on Windows, the autostart entry elsewhere.
// Keep-alive.
extern const state::Provider<std::shared_ptr<StartupRegistration>> startupRegistrationProvider;

// The "open at start-up" setting: loading, whether the entry is on, or a failure. set() writes the entry and
// reads it back; a second set() while one runs is ignored. A failed set() puts back the state it found,
// except that a read-back that disagrees with the request shows what was read (the entry's true state). The
// running action holds the notifier alive, so a settings page closed meanwhile does not lose its result.
class OpenAtStartup final : public state::AsyncNotifier<bool> {
 public:
  // Fails with the registration's StartupFailure, or with SettingNotSaved when the read-back disagrees.
  QCoro::Task<> set(bool value);

 protected:
  QCoro::Task<bool> build() override;
};

// Auto-dispose.
extern const state::AsyncNotifierProvider<OpenAtStartup> openAtStartupProvider;

// The updater of this build: the built-in feed and publisher, a network manager of its own, the system's
// temporary folder and detached start. Keep-alive.
extern const state::Provider<std::shared_ptr<DesktopUpdater>> desktopUpdaterProvider;

// The update state and its actions. Keep-alive; first read by the update bar, so its first check follows the
// first page.
extern const state::NotifierProvider<DesktopUpdates> desktopUpdatesProvider;

}  // namespace larkspan
