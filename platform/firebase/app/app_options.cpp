/*
 * Turns the configured emulator hosts into service addresses, and the build's LARKSPAN_FB_* macros
 * into options and endpoints. Each address depends on its own service's host, so one service can
 * use an emulator while another stays hosted.
 */
#include "platform/firebase/app/app_options.h"

#include "platform/firebase/app/backend_config.h"

namespace fb {

namespace {

QUrl emulatorOr(const QString& emulatorHost, const QString& servicePath, const char* hostedBase) {
  if (emulatorHost.isEmpty())
    return QUrl(QString::fromLatin1(hostedBase));
  // The Auth emulator serves each API under a path named after the hosted API's domain.
  return QUrl(QStringLiteral("http://") + emulatorHost + servicePath);
}

}  // namespace

QUrl ServiceEndpoints::identityToolkitUrl() const {
  return emulatorOr(authEmulatorHost, QStringLiteral("/identitytoolkit.googleapis.com/v1"),
                    "https://identitytoolkit.googleapis.com/v1");
}

QUrl ServiceEndpoints::secureTokenUrl() const {
  return emulatorOr(authEmulatorHost, QStringLiteral("/securetoken.googleapis.com/v1"),
                    "https://securetoken.googleapis.com/v1");
}

QUrl ServiceEndpoints::storageUrl() const {
  return emulatorOr(storageEmulatorHost, QString(), "https://firebasestorage.googleapis.com");
}

QString ServiceEndpoints::firestoreHost() const {
  // An emulator host must carry its own port, as none is added here. firestoreUsesTls() tests the
  // same field, so port 443 and TLS go together.
  return firestoreEmulatorHost.isEmpty() ? QStringLiteral("firestore.googleapis.com:443")
                                         : firestoreEmulatorHost;
}

AppOptions builtInOptions() {
  // QStringLiteral needs each macro to be a string literal, so a build that leaves one undefined
  // does not compile.
  return AppOptions{
      .apiKey = QStringLiteral(LARKSPAN_FB_API_KEY),
      .appId = QStringLiteral(LARKSPAN_FB_APP_ID),
      .messagingSenderId = QStringLiteral(LARKSPAN_FB_MESSAGING_SENDER_ID),
      .projectId = QStringLiteral(LARKSPAN_FB_PROJECT_ID),
      .authDomain = QStringLiteral(LARKSPAN_FB_AUTH_DOMAIN),
      .storageBucket = QStringLiteral(LARKSPAN_FB_STORAGE_BUCKET),
  };
}

ServiceEndpoints builtInEndpoints() {
  return ServiceEndpoints{
      .authEmulatorHost = QStringLiteral(LARKSPAN_FB_AUTH_EMULATOR_HOST),
      .firestoreEmulatorHost = QStringLiteral(LARKSPAN_FB_FIRESTORE_EMULATOR_HOST),
      .storageEmulatorHost = QStringLiteral(LARKSPAN_FB_STORAGE_EMULATOR_HOST),
      .functionsEmulatorHost = QStringLiteral(LARKSPAN_FB_FUNCTIONS_EMULATOR_HOST),
  };
}

}  // namespace fb
