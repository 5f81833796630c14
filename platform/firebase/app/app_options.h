#pragma once

#include <QString>
#include <QUrl>

namespace fb {

// The six options an app is initialised with. All are configuration: the API key identifies the project to
// the REST services and is not a secret that guards anything.
struct AppOptions {
  QString apiKey;
  QString appId;
  QString messagingSenderId;
  QString projectId;
  QString authDomain;
  QString storageBucket;

  friend bool operator==(const AppOptions&, const AppOptions&) = default;
};

// Where an app's services are reached. An empty emulator host means the hosted service; "127.0.0.1:9099"
// style hosts mean the local emulators, spoken to over plain HTTP (or insecure gRPC for the document
// database).
struct ServiceEndpoints {
  QString authEmulatorHost;       // Identity Toolkit and Secure Token, both served by the Auth emulator
  QString firestoreEmulatorHost;  // google.firestore.v1 over gRPC
  QString storageEmulatorHost;    // storage REST v0
  QString functionsEmulatorHost;  // callable functions

  // Base of the Identity Toolkit v1 API, without a trailing "/": ".../v1".
  QUrl identityToolkitUrl() const;
  // Base of the Secure Token v1 API: ".../v1".
  QUrl secureTokenUrl() const;
  // Base of the storage REST API (no path): requests add "/v0/b/...".
  QUrl storageUrl() const;
  // "host:port" for the gRPC channel of the document database, and whether it uses TLS.
  QString firestoreHost() const;
  bool firestoreUsesTls() const { return firestoreEmulatorHost.isEmpty(); }

  friend bool operator==(const ServiceEndpoints&, const ServiceEndpoints&) = default;
};

// The options and endpoints this build was configured with (CMake cache variables LARKSPAN_FB_*; the default
// build takes the emulator ports from the local backend's firebase.json at configure time).
AppOptions builtInOptions();
ServiceEndpoints builtInEndpoints();

}  // namespace fb
