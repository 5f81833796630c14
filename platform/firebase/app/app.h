#pragma once

#include "platform/firebase/app/app_options.h"
#include "platform/firebase/app/id_token_source.h"

#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace canopy {
class PluginRegistrar;
}

namespace fb {

inline const QString kDefaultAppName = QStringLiteral("[DEFAULT]");

// One initialised backend app: its name, its six options and where its services are reached. Services are
// made for an app (fb::auth::Auth, fb::storage::Storage, the document database) and keep it alive through a
// shared_ptr. UI thread only.
class App {
 public:
  App(QString name, AppOptions options, ServiceEndpoints endpoints);

  const QString& name() const { return name_; }
  const AppOptions& options() const { return options_; }
  const ServiceEndpoints& endpoints() const { return endpoints_; }

  // The ID-token source of this app's authentication instance: fb::auth::Auth registers itself when it is
  // made and is forgotten when it is destroyed. Null while the app has no authentication instance. The
  // document database and the REST clients of the system read the signed-in user's token through it.
  IdTokenSource* idTokenSource() const { return idTokenSource_.data(); }
  void setIdTokenSource(IdTokenSource* source) { idTokenSource_ = source; }

 private:
  QString name_;
  AppOptions options_;
  ServiceEndpoints endpoints_;
  QPointer<IdTokenSource> idTokenSource_;
};

// The apps of one process by name. Whoever initialises the backend owns it (start-up, or the host through
// registerBackendCore); there is no process-wide instance. UI thread only.
class AppRegistry {
 public:
  // Returns the app of that name, initialising it with these options when there is none. An app that exists
  // already must have the same API key and storage bucket; otherwise this throws fb::Exception "core" /
  // "duplicate-app" and the existing app stays as it is.
  std::shared_ptr<App> initializeApp(const AppOptions& options,
                                     const ServiceEndpoints& endpoints = builtInEndpoints(),
                                     const QString& name = kDefaultAppName);

  // The app of that name; throws fb::Exception "core" / "no-app" when there is none.
  std::shared_ptr<App> app(const QString& name = kDefaultAppName) const;
  // The app of that name, or null.
  std::shared_ptr<App> find(const QString& name = kDefaultAppName) const;
  std::vector<std::shared_ptr<App>> apps() const;

 private:
  std::map<QString, std::shared_ptr<App>> apps_;
};

// The backend core as a host plugin: publishes an AppRegistry under the registrar's name, so that the
// application module finds the apps the host side already initialised.
void registerBackendCore(canopy::PluginRegistrar* registrar);

}  // namespace fb
