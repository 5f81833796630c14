#pragma once

// Members of the running local backend as a client sees them, for the connections integration tests and
// benchmark: an account with a membership and a profile name, its own document database client and
// functions client, and the connection repository over both. Throws std::runtime_error when the backend
// refuses a set-up step.

#include "core/desktop/windows_functions.h"
#include "features/connections/data/firebase_connection_repository.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "tests/integration/backend/support/local_backend.h"
#include "tests/support/task_support.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <stdexcept>

namespace larkspan::testing {

// The latest list a live stream delivered, and how many errors it reported.
template <class T>
struct Live {
  explicit Live(const state::Stream<QList<T>>& stream)
      : subscription(stream.listen({[this](QList<T> list) { latest = std::move(list); },
                                    [this](std::exception_ptr) { ++errors; }, nullptr})) {}
  std::optional<QList<T>> latest;
  int errors = 0;
  state::StreamSubscription subscription;
};

struct Member {
  QString uid;
  QString email;
  QString idToken;
  std::shared_ptr<fb::firestore::Firestore> db;
  std::shared_ptr<WindowsFunctions> functions;
  std::shared_ptr<FirebaseConnectionRepository> repository;
};

class ConnectionsBackend {
 public:
  static constexpr const char* kPassword = "correct-horse-7";

  LocalBackend backend;
  std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();

  QJsonObject identity(const QString& path, const QJsonObject& body, Headers headers = {}) {
    QUrl url = backend.authUrl("/identitytoolkit.googleapis.com/v1/" + path);
    if (headers.empty())
      url.setQuery("key=local");
    const HttpReply reply = run(backend.postJson(url, body, headers));
    if (reply.status != 200)
      throw std::runtime_error("identity " + path.toStdString() + ": " + reply.body.toStdString());
    return reply.json();
  }

  void writeDocument(const QString& path, const QJsonObject& fields) {
    const HttpReply reply = run(backend.send(
        HttpRequest{.method = "PATCH",
                    .url = backend.documentUrl(path),
                    .headers = LocalBackend::owner() + Headers{{"Content-Type", "application/json"}},
                    .body = QJsonDocument(QJsonObject{{"fields", fields}}).toJson()}));
    if (reply.status != 200)
      throw std::runtime_error("write " + path.toStdString() + ": " + reply.body.toStdString());
  }

  static QJsonObject text(const QString& value) { return {{"stringValue", value}}; }
  static QJsonObject now() {
    return {{"timestampValue", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
  }

  // Signs in again, so that the token carries the account's current state, and calls with that token.
  void signIn(Member& member) {
    member.idToken = identity("accounts:signInWithPassword",
                              {{"email", member.email}, {"password", kPassword}, {"returnSecureToken", true}})
                         .value("idToken")
                         .toString();
    member.functions = WindowsFunctions::create(
        [token = member.idToken]() -> QCoro::Task<QString> { co_return token; }, backend.projectId(),
        {.app = nullptr,
         .network = network,
         .region = backend.region(),
         .host = FunctionsHost{.domain = {},
                               .emulatorHost = QString("127.0.0.1:%1").arg(backend.port("functions"))}});
    member.repository = std::make_shared<FirebaseConnectionRepository>(member.db, member.functions);
  }

  void verify(Member& member) {
    identity(QString("projects/%1/accounts:update").arg(backend.projectId()),
             {{"localId", member.uid}, {"emailVerified", true}}, LocalBackend::owner());
    signIn(member);
  }

  // An account with a membership and a profile name; verified and in the account index unless told not.
  Member member(const QString& email, const QString& name, bool verified = true) {
    const Account account = run(backend.signUp(email, kPassword));
    writeDocument(QString("users/%1/private/account").arg(account.uid), {{"joinedAt", now()}});
    return finish(account, email, name, verified);
  }

  // A newcomer who joins through the invite link `token` as the join flow does it: a seat, its custom-token
  // sign-in, a password linked to the placeholder, the completion; then a name and a verified address.
  Member joinWith(const QString& token, const QString& email, const QString& name) {
    const HttpReply seat = run(backend.call("startInviteSignup", QJsonObject{{"token", token}}));
    if (seat.status != 200)
      throw std::runtime_error("startInviteSignup: " + seat.body.toStdString());
    const QString custom = seat.json().value("result").toObject().value("customToken").toString();
    const QJsonObject placeholder =
        identity("accounts:signInWithCustomToken", {{"token", custom}, {"returnSecureToken", true}});
    const QJsonObject linked = identity("accounts:update", {{"idToken", placeholder.value("idToken")},
                                                            {"email", email},
                                                            {"password", kPassword},
                                                            {"returnSecureToken", true}});
    const Account account{linked.value("localId").toString(), linked.value("idToken").toString()};
    const HttpReply joined = run(backend.call("completeInviteSignup", QJsonObject(), account.idToken));
    if (joined.status != 200)
      throw std::runtime_error("completeInviteSignup: " + joined.body.toStdString());
    return finish(account, email, name, true);
  }

 private:
  Member finish(const Account& account, const QString& email, const QString& name, bool verified) {
    Member m;
    m.email = email;
    m.uid = account.uid;
    writeDocument(QString("users/%1").arg(m.uid), {{"displayName", text(name)}, {"createdAt", now()}});
    fb::firestore::Settings settings;
    settings.host = QStringLiteral("127.0.0.1:%1").arg(backend.port("firestore"));
    settings.sslEnabled = false;
    settings.persistenceEnabled = false;
    settings.cacheDirectory = dir.path();
    m.db = fb::firestore::Firestore::create(
        fb::firestore::DatabaseId{backend.projectId(), QStringLiteral("(default)")}, settings,
        std::make_unique<fb::firestore::StaticCredentialsProvider>(m.uid, account.idToken));
    if (verified)
      verify(m);
    else
      signIn(m);
    const HttpReply synced = run(backend.call("syncAccount", QJsonObject(), m.idToken));
    if (synced.status != 200)
      throw std::runtime_error("syncAccount: " + synced.body.toStdString());
    return m;
  }

  QTemporaryDir dir;
};

}  // namespace larkspan::testing
