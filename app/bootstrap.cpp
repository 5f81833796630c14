#include "app/bootstrap.h"

#include "app/app.h"
#include "app/startup_failure_page.h"
#include "core/desktop/desktop_update_providers.h"
#include "core/desktop/desktop_window.h"
#include "core/desktop/windows_functions.h"
#include "core/firebase/firebase_providers.h"
#include "core/firebase/id_token_source.h"
#include "core/telemetry/firebase_telemetry.h"
#include "core/theme/app_theme.h"
#include "core/theme/fonts.h"
#include "platform/firebase/app/app.h"
#include "platform/state/provider_container.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <cstdio>

namespace larkspan {

namespace {

// The root of the module's views: owns the provider container and what start-up made, and takes its views
// down before them, so that no view outlives the providers it watches.
class ContainerScope final : public QWidget {
 public:
  ContainerScope(std::unique_ptr<state::ProviderContainer> container, std::shared_ptr<DesktopWindow> window,
                 std::shared_ptr<fb::AppRegistry> apps, std::unique_ptr<LicenseRegistry> licences)
      : container_(std::move(container)),
        window_(std::move(window)),
        apps_(std::move(apps)),
        licences_(std::move(licences)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new LarkspanApp(*container_));
  }

  // Guarded: taking a view down may take another child with it (the focus ring that followed a field).
  ~ContainerScope() override {
    std::vector<QPointer<QWidget>> children;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      children.emplace_back(child);
    for (const QPointer<QWidget>& child : children)
      delete child.data();
  }

 private:
  std::unique_ptr<state::ProviderContainer> container_;
  std::shared_ptr<DesktopWindow> window_;
  std::shared_ptr<fb::AppRegistry> apps_;
  std::unique_ptr<LicenseRegistry> licences_;
};

// The ID token of the default app's signed-in user. The app is looked up at each call: the adapter is made
// before the backend is initialised.
QCoro::Task<QString> defaultAppIdToken(std::shared_ptr<fb::AppRegistry> apps) {
  std::shared_ptr<fb::App> app = apps->find();
  if (!app)
    co_return QString();
  IdTokenFunction source = appIdTokenSource(app);
  QCoro::Task<QString> token = source();
  QString value = co_await token;
  co_return value;
}

void require(const void* plugin, const char* name) {
  if (!plugin)
    throw std::runtime_error(std::string("The ") + name + " is not available.");
}

}  // namespace

QCoro::Task<void> bootstrap(StartupHost host) {
  std::shared_ptr<DesktopWindow> window;
  StartupStep step = StartupStep::theme;
  try {
    // 1. The toolkit: the application's one theme (style, fonts, palette), before any view of the module;
    //    the root view sets the locale. The bundled fonts are registered on a thread while the window makes
    //    its first frame, which has no text; step 4 waits for them.
    applyAppTheme(*qApp, std::make_shared<const AppTheme>(buildAppTheme()), BundledFonts::onThread);

    // 2. Every callable function of the app goes over HTTPS through this adapter.
    step = StartupStep::serviceConnection;
    std::shared_ptr<fb::AppRegistry> apps =
        host.apps ? std::shared_ptr<fb::AppRegistry>(std::shared_ptr<void>(), host.apps)
                  : std::make_shared<fb::AppRegistry>();
    auto network = std::make_shared<QNetworkAccessManager>();
    std::shared_ptr<WindowsFunctions> functions =
        WindowsFunctions::create([apps] { return defaultAppIdToken(apps); }, fb::builtInOptions().projectId,
                                 {.app = nullptr, .network = network, .region = {}, .host = std::nullopt});

    // 3. The window and the notification-area icon.
    step = StartupStep::window;
    require(host.window, "window-management plugin");
    require(host.notificationArea, "notification-area plugin");
    window = std::make_shared<DesktopWindow>(*host.window, *host.notificationArea);
    QCoro::Task<> started = window->start(DesktopWindow::minimizedRequested(host.arguments));
    co_await started;
    // The window, unless minimized, is on its way to the screen: one turn of the event loop lets its first
    // frame (still empty) land now rather than after the root view is built.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));

    // 4. The bundled fonts and their licences.
    step = StartupStep::licences;
    loadBundledFonts();
    auto licences = std::make_unique<LicenseRegistry>();
    registerFontLicenses(*licences);

    // 5. The backend's default app.
    step = StartupStep::backend;
    initializeFirebaseBackend(*apps);

    // 6. The document database's cache: firebaseFirestoreProvider makes the handle with the settings of
    //    configureFirestoreCache (persistence on) when it is first read, so nothing reaches the database
    //    before.

    // 7. Telemetry.
    step = StartupStep::telemetry;
    std::shared_ptr<FirebaseTelemetry> telemetry = FirebaseTelemetry::initialize(*apps);
    telemetry->installCrashHandlers();

    // 8. The root view in the application's one provider container, given what start-up made.
    step = StartupStep::firstPage;
    std::vector<state::Override> overrides = {
        telemetryProvider.overrideWithValue(telemetry),
        appRegistryProvider.overrideWithValue(apps),
        httpClientProvider.overrideWithValue(network),
        windowsFunctionsProvider.overrideWithValue(functions),
        desktopWindowProvider.overrideWithValue(window),
    };
    if (host.sessionStorage)
      overrides.push_back(sessionStorageProvider.overrideWithValue(host.sessionStorage));
    for (auto& extra : host.overrides)
      overrides.push_back(std::move(extra));
    auto container = std::make_unique<state::ProviderContainer>(nullptr, std::move(overrides));
    host.setRootView(new ContainerScope(std::move(container), window, apps, std::move(licences)));
  } catch (...) {
    const QString reason = StartupFailurePage::reasonOf(std::current_exception());
    loadBundledFonts();  // if the failure came before step 4
    std::fprintf(stderr, "larkspan: start-up failed: %s\n", reason.toUtf8().constData());
    if (!host.window) {
      host.exit(1);
      co_return;
    }
    auto exit = host.exit;
    // The page keeps the desktop window alive: closing still hides into the notification area, whose menu
    // still quits.
    host.setRootView(new StartupFailurePage(step, reason, [exit, window] { exit(1); }));
    try {
      if (window)
        window->show();
      else
        host.window->show();
    } catch (...) {
      std::fprintf(stderr, "larkspan: the window cannot be shown\n");
      host.exit(1);
    }
  }
}

}  // namespace larkspan
