/*
 * Stores secrets as items in the desktop's keyring through the Secret Service D-Bus interface.
 * Requests go out asynchronously through call, which turns error replies into exceptions; items
 * are found by an attribute pair made from the application and the key. Locked items or
 * collections are unlocked first, and when the service answers with a prompt path, runPrompt shows
 * it and waits for the person. Secret values travel within a session that is opened just before
 * the transfer and closed right after it, also when the transfer fails.
 */
#include "platform/plugins/secure_key_storage_secret_service.h"

#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>

namespace plugins {

namespace secret_service {

// The interface fixes the order of the fields in this structure. The reading operator below must
// follow the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const Secret& secret) {
  argument.beginStructure();
  argument << secret.session << secret.parameters << secret.value << secret.contentType;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Secret& secret) {
  argument.beginStructure();
  argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
  argument.endStructure();
  return argument;
}

void registerTypes() {
  // A function-local static runs its initializer once, so repeated calls cost nothing. Qt D-Bus
  // cannot marshal these types before they are registered.
  static const bool registered = [] {
    qDBusRegisterMetaType<Secret>();
    qDBusRegisterMetaType<SecretMap>();
    qDBusRegisterMetaType<StringMap>();
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
    return true;
  }();
  (void)registered;
}

bool available(const QDBusConnection& bus) {
  if (!bus.isConnected())
    return false;
  // Asks the bus daemon, not the service, so probing does not start the service.
  const auto ask = [&bus](const char* method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QLatin1String(method));
    message.setArguments(arguments);
    // Blocks the caller for up to 2 seconds per question, so about 4 seconds at worst when both
    // are asked.
    return bus.call(message, QDBus::Block, 2000);
  };
  const QDBusMessage owner = ask("NameHasOwner", {QString::fromLatin1(kService)});
  if (owner.type() == QDBusMessage::ReplyMessage && owner.arguments().value(0).toBool())
    return true;
  // A service that is not running still counts if the bus can start it on the first call.
  const QDBusMessage activatable = ask("ListActivatableNames", {});
  return activatable.type() == QDBusMessage::ReplyMessage &&
         activatable.arguments().value(0).toStringList().contains(QString::fromLatin1(kService));
}

}  // namespace secret_service

namespace {

using namespace secret_service;
using Kind = SecureKeyStorageError::Kind;
using PathList = QList<QDBusObjectPath>;

// The interface uses this path for "no object": no prompt is needed, or an alias names no
// collection.
const QString kNoPrompt = QStringLiteral("/");

[[noreturn]] void fail(Kind kind, const QString& what) {
  throw SecureKeyStorageError(kind, "secret service: " + what);
}

// Parameters are taken by value because a coroutine outlives the caller's temporaries once it
// suspends; references could dangle.
QCoro::Task<QDBusMessage> call(QDBusConnection bus, QString path, QString interface, QString method,
                               QVariantList arguments) {
  QDBusMessage message =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), path, interface, method);
  message.setArguments(arguments);
  const QDBusPendingCall pending = bus.asyncCall(message);
  const QDBusMessage reply = co_await pending;
  // Errors, including timeouts, arrive as a message of another type. Only the method and error
  // name go into the failure text, not the arguments.
  if (reply.type() != QDBusMessage::ReplyMessage) {
    fail(Kind::unavailable, method + QStringLiteral(" failed: ") + reply.errorName());
  }
  co_return reply;
}

// Containers and structures arrive as a still encoded QDBusArgument and need qdbus_cast; simple
// types such as object paths are already decoded. A missing argument gives a default-constructed
// T.
template <typename T>
T argumentAt(const QDBusMessage& reply, int index) {
  const QVariant value = reply.arguments().value(index);
  if (value.canConvert<QDBusArgument>())
    return qdbus_cast<T>(value.value<QDBusArgument>());
  return value.value<T>();
}

// Receives a prompt's Completed signal.
class PromptWatcher : public QObject {
  Q_OBJECT
 public slots:
  // Passes the D-Bus signal on as an ordinary Qt signal that a coroutine can await, with the
  // result taken out of its D-Bus wrapper.
  void completed(bool dismissed, const QDBusVariant& result) { emit done(dismissed, result.variant()); }
 signals:
  void done(bool dismissed, QVariant result);
};

// Connects (or disconnects) the watcher to the prompt's Completed signal. Not a coroutine: GCC 12 mishandles
// the SLOT() literal inside one.
bool watchPrompt(QDBusConnection& bus, const QDBusObjectPath& prompt, PromptWatcher* watcher, bool watch) {
  const QString service = QString::fromLatin1(kService);
  const QString interface = QString::fromLatin1(kPromptInterface);
  const QString signal = QStringLiteral("Completed");
  const char* slot = SLOT(completed(bool, QDBusVariant));
  // Disconnecting needs exactly the arguments used to connect, so both go through this function.
  return watch ? bus.connect(service, prompt.path(), interface, signal, watcher, slot)
               : bus.disconnect(service, prompt.path(), interface, signal, watcher, slot);
}

// Runs the service's prompt (an unlock dialog, for instance) and waits for the person to answer.
QCoro::Task<QVariant> runPrompt(QDBusConnection bus, QDBusObjectPath prompt,
                                std::chrono::milliseconds timeout) {
  // Lives in the coroutine frame, so it stays valid while the coroutine is suspended.
  PromptWatcher watcher;
  if (!watchPrompt(bus, prompt, &watcher, true))
    fail(Kind::unavailable, QStringLiteral("cannot watch a prompt"));
  // Start listening before the prompt is shown: Completed may arrive before the reply to the
  // Prompt call is handled, and would be missed.
  auto finished = qCoro(&watcher, &PromptWatcher::done, timeout);
  const QVariantList windowId{QString()};
  co_await call(bus, prompt.path(), QString::fromLatin1(kPromptInterface), QStringLiteral("Prompt"),
                windowId);
  const auto answer = co_await std::move(finished);
  watchPrompt(bus, prompt, &watcher, false);
  // Empty means that the timeout passed without a Completed signal.
  if (!answer)
    fail(Kind::unavailable, QStringLiteral("the prompt was not answered"));
  // The first element says whether the prompt was dismissed, the second carries its result. A
  // dismissal is unavailable, not corrupt, because asking again may work.
  if (std::get<0>(*answer))
    fail(Kind::unavailable, QStringLiteral("the prompt was dismissed"));
  co_return std::get<1>(*answer);
}

QCoro::Task<QDBusObjectPath> openSession(QDBusConnection bus) {
  // The plain algorithm negotiates no key, so secrets in this session need no parameters; read
  // checks for that. The reply carries the algorithm's output first and the session path second.
  const QVariantList arguments{QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))};
  const QDBusMessage reply =
      co_await call(bus, QString::fromLatin1(kServicePath), QString::fromLatin1(kServiceInterface),
                    QStringLiteral("OpenSession"), arguments);
  co_return argumentAt<QDBusObjectPath>(reply, 1);
}

// Does not wait for the reply. That lets it run inside a catch block, where co_await is not
// allowed.
void closeSession(QDBusConnection bus, const QDBusObjectPath& session) {
  QDBusMessage message =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), session.path(),
                                     QString::fromLatin1(kSessionInterface), QStringLiteral("Close"));
  bus.asyncCall(message);
}

// This pair is an item's identity for read, write and remove. Changing either name or value makes
// items stored earlier impossible to find.
StringMap attributesFor(const QString& applicationId, const QString& key) {
  return StringMap{{QStringLiteral("application"), applicationId}, {QStringLiteral("name"), key}};
}

// Every item of the key, unlocked (which may prompt).
QCoro::Task<PathList> findItems(QDBusConnection bus, StringMap attributes,
                                std::chrono::milliseconds promptTimeout) {
  const QVariantList search{QVariant::fromValue(attributes)};
  const QDBusMessage found =
      co_await call(bus, QString::fromLatin1(kServicePath), QString::fromLatin1(kServiceInterface),
                    QStringLiteral("SearchItems"), search);
  // The reply holds two lists: items already unlocked, then items that are still locked.
  PathList items = argumentAt<PathList>(found, 0);
  const PathList locked = argumentAt<PathList>(found, 1);
  if (locked.isEmpty())
    co_return items;

  const QVariantList unlock{QVariant::fromValue(locked)};
  const QDBusMessage unlocked =
      co_await call(bus, QString::fromLatin1(kServicePath), QString::fromLatin1(kServiceInterface),
                    QStringLiteral("Unlock"), unlock);
  // Unlock returns what it could open without asking, plus a prompt for the rest. With one item
  // found open and two locked, of which one opens at once, the list has two entries here and gets
  // the third from the prompt.
  items += argumentAt<PathList>(unlocked, 0);
  const QDBusObjectPath prompt = argumentAt<QDBusObjectPath>(unlocked, 1);
  if (prompt.path() != kNoPrompt) {
    const QVariant result = co_await runPrompt(bus, prompt, promptTimeout);
    // The prompt's result is the list of paths it unlocked, still encoded, so it needs the same
    // cast as in argumentAt.
    items += qdbus_cast<PathList>(result.value<QDBusArgument>());
  }
  co_return items;
}

}  // namespace

SecretServiceKeyStorage::SecretServiceKeyStorage(QDBusConnection bus, QString applicationId,
                                                 std::chrono::milliseconds promptTimeout)
    : bus_(std::move(bus)), applicationId_(std::move(applicationId)), promptTimeout_(promptTimeout) {
  // Done here so that the types are known before any method sends or decodes them.
  registerTypes();
}

QCoro::Task<std::optional<QByteArray>> SecretServiceKeyStorage::read(QString key) {
  // Members are copied or used before the first suspension, so the later steps do not touch this
  // object.
  const QDBusConnection bus = bus_;
  const auto timeout = promptTimeout_;
  const PathList items = co_await findItems(bus, attributesFor(applicationId_, key), timeout);
  if (items.isEmpty())
    co_return std::nullopt;
  const QDBusObjectPath session = co_await openSession(bus);
  QDBusMessage reply;
  // The session has to be closed on failure as well, so the error is caught, the session closed
  // and the error passed on.
  try {
    // Only the first match is fetched, even if several items carry the same attributes.
    const QVariantList arguments{QVariant::fromValue(PathList{items.first()}), QVariant::fromValue(session)};
    reply = co_await call(bus, QString::fromLatin1(kServicePath), QString::fromLatin1(kServiceInterface),
                          QStringLiteral("GetSecrets"), arguments);
  } catch (...) {
    closeSession(bus, session);
    throw;
  }
  closeSession(bus, session);
  const SecretMap secrets = argumentAt<SecretMap>(reply, 0);
  // The reply maps item paths to secrets, and an item the service gave no secret for is simply
  // absent.
  if (!secrets.contains(items.first()))
    fail(Kind::corrupt, QStringLiteral("the item holds no secret"));
  const Secret secret = secrets.value(items.first());
  // Parameters belong to an encrypted transfer; if there are any, value is not the secret itself.
  if (!secret.parameters.isEmpty())
    fail(Kind::corrupt, QStringLiteral("the secret is not in plain form"));
  co_return secret.value;
}

QCoro::Task<void> SecretServiceKeyStorage::write(QString key, QByteArray value) {
  const QDBusConnection bus = bus_;
  const auto timeout = promptTimeout_;
  const StringMap attributes = attributesFor(applicationId_, key);
  // For people browsing their keyring, such as "demo: token" for application "demo" and key
  // "token". Lookup uses the attributes, not this text.
  const QString label = applicationId_ + QStringLiteral(": ") + key;

  const QVariantList aliasName{QStringLiteral("default")};
  const QDBusMessage alias =
      co_await call(bus, QString::fromLatin1(kServicePath), QString::fromLatin1(kServiceInterface),
                    QStringLiteral("ReadAlias"), aliasName);
  const QDBusObjectPath collection = argumentAt<QDBusObjectPath>(alias, 0);
  // The service answers an unassigned alias with "/" rather than an error.
  if (collection.path().isEmpty() || collection.path() == kNoPrompt) {
    fail(Kind::unavailable, QStringLiteral("there is no default collection"));
  }
  // Items cannot be created in a locked collection. If it is already open, the service returns no
  // prompt and the write goes straight on.
  const QVariantList unlock{QVariant::fromValue(PathList{collection})};
  const QDBusMessage unlocked =
      co_await call(bus, QString::fromLatin1(kServicePath), QString::fromLatin1(kServiceInterface),
                    QStringLiteral("Unlock"), unlock);
  const QDBusObjectPath unlockPrompt = argumentAt<QDBusObjectPath>(unlocked, 1);
  if (unlockPrompt.path() != kNoPrompt)
    co_await runPrompt(bus, unlockPrompt, timeout);

  // Opened only after the unlock prompt, so no session is held while a person decides.
  const QDBusObjectPath session = co_await openSession(bus);
  const Secret secret{session, QByteArray(), value, QStringLiteral("application/octet-stream")};
  // The interface expects these fully qualified property names as map keys.
  const QVariantMap properties{
      {QStringLiteral("org.freedesktop.Secret.Item.Label"), label},
      {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)}};
  QDBusMessage created;
  try {
    // The final true asks the service to replace an item with the same attributes. Without it,
    // each write would add another item, and read could return an old one.
    const QVariantList arguments{QVariant::fromValue(properties), QVariant::fromValue(secret), true};
    created = co_await call(bus, collection.path(), QString::fromLatin1(kCollectionInterface),
                            QStringLiteral("CreateItem"), arguments);
  } catch (...) {
    closeSession(bus, session);
    throw;
  }
  closeSession(bus, session);
  // The reply holds the item's path first and the prompt second. If there is a prompt, the item is
  // not created until it completes, so write has to wait for it.
  const QDBusObjectPath createPrompt = argumentAt<QDBusObjectPath>(created, 1);
  if (createPrompt.path() != kNoPrompt)
    co_await runPrompt(bus, createPrompt, timeout);
}

QCoro::Task<void> SecretServiceKeyStorage::remove(QString key) {
  const QDBusConnection bus = bus_;
  const auto timeout = promptTimeout_;
  // Locked items are unlocked first, so removing may show a prompt too.
  const PathList items = co_await findItems(bus, attributesFor(applicationId_, key), timeout);
  // Deletes every match, not just the first, because one left over would turn up in the next read.
  // With no match the loop does not run and the removal succeeds. A failure stops it and leaves
  // the remaining items.
  for (const QDBusObjectPath& item : items) {
    const QDBusMessage deleted = co_await call(bus, item.path(), QString::fromLatin1(kItemInterface),
                                               QStringLiteral("Delete"), QVariantList());
    // Delete returns only a prompt path, so it is argument 0 here, not 1 as for Unlock and
    // CreateItem.
    const QDBusObjectPath prompt = argumentAt<QDBusObjectPath>(deleted, 0);
    if (prompt.path() != kNoPrompt)
      co_await runPrompt(bus, prompt, timeout);
  }
}

}  // namespace plugins

#include "secure_key_storage_secret_service.moc"
