/*
 * Keeps a registry's apps in a map by name and shares each with its users. Both initializeApp()
 * and app() look up through find() and differ on a miss: the first makes the app, the second
 * throws.
 */
#include "platform/firebase/app/app.h"

#include "engine/plugin_registrar.h"
#include "platform/firebase/app/exception.h"
#include "platform/firebase/app/id_token_source.h"

namespace fb {

App::App(QString name, AppOptions options, ServiceEndpoints endpoints)
    : name_(std::move(name)), options_(std::move(options)), endpoints_(std::move(endpoints)) {}

std::shared_ptr<App> AppRegistry::initializeApp(const AppOptions& options, const ServiceEndpoints& endpoints,
                                                const QString& name) {
  if (auto existing = find(name)) {
    const AppOptions& have = existing->options();
    // The other options and the endpoints are not compared: a call that differs only there gets
    // the existing app, and its own values are dropped.
    if (have.apiKey != options.apiKey || have.storageBucket != options.storageBucket) {
      throw Exception(QStringLiteral("core"), QStringLiteral("duplicate-app"),
                      QStringLiteral("An app named %1 already exists with different options.").arg(name));
    }
    return existing;
  }
  auto app = std::make_shared<App>(name, options, endpoints);
  apps_.emplace(name, app);
  return app;
}

std::shared_ptr<App> AppRegistry::app(const QString& name) const {
  if (auto found = find(name))
    return found;
  throw Exception(QStringLiteral("core"), QStringLiteral("no-app"),
                  QStringLiteral("No app named %1 has been initialised.").arg(name));
}

std::shared_ptr<App> AppRegistry::find(const QString& name) const {
  auto it = apps_.find(name);
  return it == apps_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<App>> AppRegistry::apps() const {
  std::vector<std::shared_ptr<App>> out;
  // The map's order makes the result sorted by name.
  for (const auto& [name, app] : apps_)
    out.push_back(app);
  return out;
}

void registerBackendCore(canopy::PluginRegistrar* registrar) {
  // The published registry starts empty, and each call makes a new one.
  registrar->publish(std::make_shared<AppRegistry>());
}

}  // namespace fb
