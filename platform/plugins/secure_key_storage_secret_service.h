#pragma once

#include "platform/plugins/secure_key_storage.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QMap>

#include <chrono>

namespace plugins {

namespace secret_service {

inline constexpr char kService[] = "org.freedesktop.secrets";
inline constexpr char kServicePath[] = "/org/freedesktop/secrets";
inline constexpr char kServiceInterface[] = "org.freedesktop.Secret.Service";
inline constexpr char kCollectionInterface[] = "org.freedesktop.Secret.Collection";
inline constexpr char kItemInterface[] = "org.freedesktop.Secret.Item";
inline constexpr char kPromptInterface[] = "org.freedesktop.Secret.Prompt";
inline constexpr char kSessionInterface[] = "org.freedesktop.Secret.Session";

// The Secret struct of the freedesktop Secret Service API: (o session, ay parameters, ay value, s content
// type).
struct Secret {
  QDBusObjectPath session;
  QByteArray parameters;
  QByteArray value;
  QString contentType;
};
using SecretMap = QMap<QDBusObjectPath, Secret>;
using StringMap = QMap<QString, QString>;

QDBusArgument& operator<<(QDBusArgument& argument, const Secret& secret);
const QDBusArgument& operator>>(const QDBusArgument& argument, Secret& secret);

// Registers the types above with Qt D-Bus; idempotent.
void registerTypes();

// Whether the bus has a secret service now or can start one. Blocks for at most a short time.
bool available(const QDBusConnection& bus);

}  // namespace secret_service

// Secrets in the desktop's secret service (GNOME Keyring, KWallet ...) over the session bus, one item per key
// in the default collection, found by the attributes {"application": applicationId, "name": key}. Unlocking a
// locked collection shows the service's own prompt. The transfer uses the "plain" session algorithm: the
// secret crosses the session bus, which only this user's processes can reach, and is stored encrypted by the
// service.
class SecretServiceKeyStorage final : public SecureKeyStorage {
 public:
  SecretServiceKeyStorage(QDBusConnection bus, QString applicationId,
                          std::chrono::milliseconds promptTimeout = std::chrono::minutes(2));

  QCoro::Task<std::optional<QByteArray>> read(QString key) override;
  QCoro::Task<void> write(QString key, QByteArray secret) override;
  QCoro::Task<void> remove(QString key) override;

 private:
  QDBusConnection bus_;
  QString applicationId_;
  std::chrono::milliseconds promptTimeout_;
};

}  // namespace plugins

Q_DECLARE_METATYPE(plugins::secret_service::Secret)
Q_DECLARE_METATYPE(plugins::secret_service::SecretMap)
