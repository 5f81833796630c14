#include "tests/integration/backend/support/local_backend.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>

#include <stdexcept>
#include <string>

namespace larkspan::testing {

// Header names are compared without regard to case, as HTTP requires, and the first match wins. A
// missing header gives an empty array, the same as a header with an empty value.
QByteArray HttpReply::header(const QByteArray& name) const {
  for (const Header& h : headers) {
    if (h.name.compare(name, Qt::CaseInsensitive) == 0)
      return h.value;
  }
  return {};
}

// A body that is not a JSON object gives an empty object, so chained value() lookups end in empty
// strings instead of failing.
QJsonObject HttpReply::json() const {
  return QJsonDocument::fromJson(body).object();
}

LocalBackend::LocalBackend() : LocalBackend(qEnvironmentVariable("LARKSPAN_BACKEND_CONFIG")) {}

// A missing or unreadable file is not reported here: the configuration stays empty, names come
// back empty and ports come back 0. The path is kept for runScript().
LocalBackend::LocalBackend(const QString& configFile) : configFile_(configFile) {
  QFile file(configFile);
  if (!configFile.isEmpty() && file.open(QIODevice::ReadOnly)) {
    config_ = QJsonDocument::fromJson(file.readAll()).object();
  }
  // Redirects are handed back as replies. If Qt followed them itself, the new address would not
  // pass the host check in send().
  network_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QString LocalBackend::projectId() const {
  return config_.value("projectId").toString();
}
QString LocalBackend::region() const {
  return config_.value("region").toString();
}
QString LocalBackend::bucket() const {
  return config_.value("storageBucket").toString();
}
int LocalBackend::port(const QString& name) const {
  return config_.value("ports").toObject().value(name).toInt();
}

static QUrl local(int port, const QString& path) {
  QUrl url;
  url.setScheme("http");
  url.setHost("127.0.0.1");
  url.setPort(port);
  url.setPath(path, QUrl::TolerantMode);
  return url;
}

QUrl LocalBackend::authUrl(const QString& path) const {
  return local(port("auth"), path);
}

QUrl LocalBackend::documentUrl(const QString& documentPath) const {
  return local(port("firestore"),
               QString("/v1/projects/%1/databases/(default)/documents/%2").arg(projectId(), documentPath));
}

QUrl LocalBackend::functionUrl(const QString& name) const {
  return local(port("functions"), QString("/%1/%2/%3").arg(projectId(), region(), name));
}

// The name "users/u1/a.jpg" becomes "users%2Fu1%2Fa.jpg", and StrictMode takes that text as
// already encoded. Both values go into one arg() call because chained calls could read the "%2" of
// an inserted "%2F" as a place marker.
QUrl LocalBackend::storageObjectUrl(const QString& objectName) const {
  QUrl url = local(port("storage"), {});
  // The object name travels as one path segment, its "/" as %2F.
  url.setPath(QString("/v0/b/%1/o/%2")
                  .arg(QString::fromUtf8(QUrl::toPercentEncoding(bucket())),
                       QString::fromUtf8(QUrl::toPercentEncoding(objectName))),
              QUrl::StrictMode);
  return url;
}

QUrl LocalBackend::storageUploadUrl(const QString& objectName) const {
  QUrl url = local(port("storage"), QString("/v0/b/%1/o").arg(bucket()));
  // Here the name is a query value, so it is encoded to keep "/", "&" and "=" from being read as
  // part of the address.
  url.setQuery("name=" + QString::fromUtf8(QUrl::toPercentEncoding(objectName)), QUrl::StrictMode);
  return url;
}

// The request is taken by value so that the coroutine owns it across the suspension, even when the
// caller passed a temporary.
QCoro::Task<HttpReply> LocalBackend::send(HttpRequest request) {
  HttpReply result;
  // The host is compared as text, so "localhost" is refused as well. No request is made in that
  // case; only the error text is filled in.
  if (request.url.host() != "127.0.0.1") {
    result.error = "only 127.0.0.1 is reachable from the integration tests";
    co_return result;
  }
  QNetworkRequest networkRequest(request.url);
  networkRequest.setTransferTimeout(static_cast<int>(request.timeout.count()));
  for (const Header& h : request.headers)
    networkRequest.setRawHeader(h.name, h.value);
  QNetworkReply* reply = network_.sendCustomRequest(networkRequest, request.method, request.body);
  co_await reply;
  // Without an HTTP response, as when the connection is refused, the attribute is missing and the
  // status becomes 0. Only then is the error text set, so a 404 or 500 is a normal result with its
  // body.
  result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  result.body = reply->readAll();
  for (const auto& [name, value] : reply->rawHeaderPairs())
    result.headers.push_back({name, value});
  if (result.status == 0)
    result.error = reply->errorString();
  // The caller has to free a QNetworkReply; by now the status, body and headers have been copied
  // out.
  reply->deleteLater();
  co_return result;
}

QCoro::Task<HttpReply> LocalBackend::postJson(const QUrl& url, const QJsonValue& body, Headers headers) {
  headers.push_back({"Content-Type", "application/json"});
  // Only objects and arrays are serialized. Any other value, null included, is sent as an empty
  // body.
  QByteArray bytes = body.isObject()  ? QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact)
                     : body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                      : QByteArray();
  HttpRequest request{.method = "POST", .url = url, .headers = headers, .body = bytes};
  co_return co_await send(std::move(request));
}

// A refused sign-up does not throw: the reply lacks localId and idToken, so both strings of the
// account are empty. Callers must check for that.
QCoro::Task<Account> LocalBackend::signUp(const QString& email, const QString& password) {
  QUrl url = authUrl("/identitytoolkit.googleapis.com/v1/accounts:signUp");
  url.setQuery("key=local");
  // Arguments are built before co_await: GCC 12 miscompiles braced temporaries inside a co_await expression.
  const QJsonObject request{{"email", email}, {"password", password}, {"returnSecureToken", true}};
  const HttpReply reply = co_await postJson(url, request);
  const QJsonObject body = reply.json();
  co_return Account{body.value("localId").toString(), body.value("idToken").toString()};
}

QCoro::Task<Account> LocalBackend::signIn(const QString& email, const QString& password) {
  QUrl url = authUrl("/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword");
  url.setQuery("key=local");
  const QJsonObject request{{"email", email}, {"password", password}, {"returnSecureToken", true}};
  const HttpReply reply = co_await postJson(url, request);
  const QJsonObject body = reply.json();
  co_return Account{body.value("localId").toString(), body.value("idToken").toString()};
}

QCoro::Task<Account> LocalBackend::verifiedMember(const QString& email, const QString& password,
                                                  const QString& name) {
  const Account created = co_await signUp(email, password);
  // An empty uid would otherwise end up in the document paths below, so a refusal stops here.
  if (created.uid.isEmpty())
    throw std::runtime_error("sign-up refused for " + email.toStdString());
  const QUrl update = authUrl(
      QStringLiteral("/identitytoolkit.googleapis.com/v1/projects/%1/accounts:update").arg(projectId()));
  const QJsonObject verify{{"localId", created.uid}, {"emailVerified", true}};
  // Marking an address as verified by localId is an administrative act, hence the owner headers.
  const HttpReply verified = co_await postJson(update, verify, owner());
  if (verified.status != 200)
    throw std::runtime_error("verification refused: " + verified.body.toStdString());
  const QString accountPath = QStringLiteral("users/%1/private/account").arg(created.uid);
  const QJsonObject account{{"joinedAt", fields::now()}};
  co_await writeDocument(accountPath, account);
  const QString profilePath = QStringLiteral("users/%1").arg(created.uid);
  const QJsonObject profile{{"displayName", fields::text(name)}, {"createdAt", fields::now()}};
  co_await writeDocument(profilePath, profile);
  // The claims in an ID token are fixed when it is issued. The token from signUp() predates the
  // verification, so a fresh sign-in is needed for one that carries it.
  co_return co_await signIn(email, password);
}

// The values must be in Firestore's typed form, as fields::text() and fields::now() supply them.
// The PATCH names no update mask, so it creates the document or replaces it whole.
QCoro::Task<void> LocalBackend::writeDocument(const QString& documentPath, const QJsonObject& fields) {
  const QJsonObject body{{"fields", fields}};
  HttpRequest request{.method = "PATCH",
                      .url = documentUrl(documentPath),
                      .headers = owner() + Headers{{"Content-Type", "application/json"}},
                      .body = QJsonDocument(body).toJson(QJsonDocument::Compact)};
  const HttpReply reply = co_await send(std::move(request));
  if (reply.status != 200)
    throw std::runtime_error("write of " + documentPath.toStdString() + " answered " +
                             std::to_string(reply.status) + ": " + reply.body.toStdString());
}

// The time is in UTC, so the text ends in "Z": 60 seconds before 12:00:00.000Z gives
// 11:59:00.000Z. A negative argument gives a time in the future.
QJsonObject fields::timeAgo(qint64 secondsAgo) {
  return {
      {"timestampValue", QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(Qt::ISODateWithMs)}};
}

QCoro::Task<HttpReply> LocalBackend::call(const QString& name, const QJsonValue& data,
                                          std::optional<QString> idToken) {
  // {"data": data} written by hand so that any JSON value, null included, can be the payload.
  QJsonObject envelope{{"data", data}};
  Headers headers{Header{"Content-Type", "application/json"}};
  // No token means no Authorization header at all, which is a signed-out call. An empty string is
  // still sent as a bearer token.
  if (idToken)
    headers.push_back({"Authorization", "Bearer " + idToken->toUtf8()});
  HttpRequest request{.method = "POST",
                      .url = functionUrl(name),
                      .headers = headers,
                      .body = QJsonDocument(envelope).toJson(QJsonDocument::Compact)};
  co_return co_await send(std::move(request));
}

// Returns true only if every step ended with 200. A failed step does not stop the later ones, so
// as much as possible is emptied.
QCoro::Task<bool> LocalBackend::wipe() {
  const QString project = projectId();
  const std::vector<HttpRequest> steps{
      {.method = "DELETE",
       .url = local(port("firestore"),
                    QString("/emulator/v1/projects/%1/databases/(default)/documents").arg(project)),
       .headers = owner()},
      {.method = "DELETE",
       .url = local(port("auth"), QString("/emulator/v1/projects/%1/accounts").arg(project)),
       .headers = owner()},
      {.method = "POST", .url = local(port("storage"), "/emulator/v1/reset"), .headers = owner()},
  };
  // A trigger still running from the test before may hold a document's lock for a moment, or the emulator
  // may refuse the emptying while it finishes other work: each step is asked again, a few times, then.
  constexpr int kAttempts = 10;
  bool wiped = true;
  for (const HttpRequest& step : steps) {
    HttpReply reply = co_await send(step);
    // The first try counts as attempt 0, so a step is sent at most 10 times, with up to 9 pauses
    // of 300 ms, or 2.7 s. send() works on its own copy, so the same step can be sent again.
    for (int attempt = 1; reply.status != 200 && attempt < kAttempts; ++attempt) {
      co_await QCoro::sleepFor(std::chrono::milliseconds(300));
      reply = co_await send(step);
    }
    if (reply.status != 200)
      qWarning("local backend: %s %s answered %d: %s", step.method.constData(),
               qPrintable(step.url.toString()), reply.status, reply.body.left(200).constData());
    wiped = wiped && reply.status == 200;
  }
  co_return wiped;
}

// Blocks the calling thread until the script ends or the timeout passes. An empty configFile means
// this object's own configuration, and an empty stateDir leaves the inherited setting alone.
ScriptRun LocalBackend::runScript(const QStringList& arguments, std::chrono::milliseconds timeout,
                                  const QString& configFile, const QString& stateDir) const {
  ScriptRun run;
  const QString script = qEnvironmentVariable("LARKSPAN_BACKEND_SCRIPT");
  if (script.isEmpty()) {
    run.output = "LARKSPAN_BACKEND_SCRIPT is not set";
    return run;
  }
  QProcess process;
  // setProcessEnvironment() replaces the whole environment, so the system's is copied first to
  // keep PATH and the like.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LARKSPAN_BACKEND_CONFIG", configFile.isEmpty() ? configFile_ : configFile);
  if (!stateDir.isEmpty())
    environment.insert("LARKSPAN_BACKEND_STATE", stateDir);
  process.setProcessEnvironment(environment);
  // Merging the channels puts error output in among the normal output, so the single readAll()
  // picks up both.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(script, arguments);
  if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
    process.kill();
    // After the kill, the process is given up to 5 s to go away, so that the output it had written
    // can be collected before the QProcess is destroyed.
    process.waitForFinished(5000);
    run.output = QString::fromUtf8(process.readAll()) + "\n(did not finish in time)";
    return run;
  }
  run.output = QString::fromUtf8(process.readAll());
  // exitCode() has no meaning after a crash, so -1 stands for that.
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return run;
}

}  // namespace larkspan::testing
