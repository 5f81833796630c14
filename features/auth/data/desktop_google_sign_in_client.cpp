/*
 * Runs Google's OAuth flow for a desktop app through the system browser and a local listener.
 * authorize() drives it: it opens the listener, builds the consent address, launches the browser,
 * waits in awaitAuthorizationCode() and trades the code for tokens in exchange(). authenticate()
 * and authorizeGoogleApi() each run that flow and pick one token from the answer. The redirect
 * address and the verifier must be the same in the consent address and in the token request, so
 * authorize() creates them once and passes them to both.
 */
#include "features/auth/data/desktop_google_sign_in_client.h"

#include "features/auth/data/loopback_http_listener.h"
#include "platform/firebase/app/http.h"
#include "platform/firebase/auth/auth_exception.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <utility>
#include <vector>

namespace larkspan {

namespace {

constexpr auto kBase64UrlSafe = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

const QByteArray kPageStart =
    "<!doctype html><meta charset=\"utf-8\"><title>Larkspan</title>"
    "<body style=\"font-family:sans-serif;padding:48px\">";
const QByteArray kPageSignedIn = "<p>You are signed in. Return to Larkspan.</p>";
const QByteArray kPageNotFinished = "<p>Sign-in did not finish. Return to Larkspan and try again.</p>";

QString noCode() {
  return QString::fromLatin1("Google returned no code.");
}

// Name and value pairs, each form-encoded, joined in the given order.
QByteArray formEncoded(const std::vector<std::pair<QString, QString>>& fields) {
  // Names and values are escaped separately, so an '&' or '=' inside a value cannot split a field.
  // For example, scope with "openid email" becomes scope=openid%20email.
  QByteArray encoded;
  for (const auto& [name, value] : fields) {
    if (!encoded.isEmpty())
      encoded += '&';
    encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
  }
  return encoded;
}

// The token request's fields in their order. (Kept out of the coroutine: g++ 12 cannot build an initializer
// list inside one.)
QByteArray tokenForm(const QString& code, const QString& clientId, const QString& clientSecret,
                     const QString& redirectUri, const QString& verifier) {
  return formEncoded({
      {QString::fromLatin1("code"), code},
      {QString::fromLatin1("client_id"), clientId},
      {QString::fromLatin1("client_secret"), clientSecret},
      {QString::fromLatin1("redirect_uri"), redirectUri},
      {QString::fromLatin1("grant_type"), QString::fromLatin1("authorization_code")},
      {QString::fromLatin1("code_verifier"), verifier},
  });
}

// Takes the origin by value and returns the changed copy. A query or fragment in the configured
// origin is dropped, which authorizationUri() needs because it appends its own query after a '?'.
QUrl withPath(QUrl origin, const QString& path) {
  origin.setPath(path);
  origin.setQuery(QString());
  origin.setFragment(QString());
  return origin;
}

}  // namespace

DesktopGoogleSignInClient::DesktopGoogleSignInClient(Config config, Launcher launch,
                                                     std::shared_ptr<QNetworkAccessManager> network,
                                                     base::Scheduler& scheduler)
    : config_(std::move(config)),
      launch_(std::move(launch)),
      network_(network ? std::move(network) : std::make_shared<QNetworkAccessManager>()),
      scheduler_(scheduler) {}

DesktopGoogleSignInClient::~DesktopGoogleSignInClient() = default;

QUrl DesktopGoogleSignInClient::token() const {
  return withPath(config_.tokenOrigin, QString::fromLatin1("/token"));
}

QUrl DesktopGoogleSignInClient::authorizationUri(const QString& redirectUri, const QStringList& scopes,
                                                 const QString& state, const QString& verifier) const {
  QUrl address = withPath(config_.authorizationOrigin, QString::fromLatin1("/o/oauth2/v2/auth"));
  // The challenge is sent here and the verifier itself only in the token request, which lets
  // Google check that both come from the same client. The prompt value select_account asks Google
  // to show its account chooser even if the browser already has a session.
  const QByteArray query = formEncoded({
      {QString::fromLatin1("client_id"), config_.clientId},
      {QString::fromLatin1("redirect_uri"), redirectUri},
      {QString::fromLatin1("response_type"), QString::fromLatin1("code")},
      {QString::fromLatin1("scope"), scopes.join(QLatin1Char(' '))},
      {QString::fromLatin1("code_challenge"), pkceChallenge(verifier)},
      {QString::fromLatin1("code_challenge_method"), QString::fromLatin1("S256")},
      {QString::fromLatin1("state"), state},
      {QString::fromLatin1("prompt"), QString::fromLatin1("select_account")},
  });
  // The query is already percent-encoded, so it is joined as bytes and parsed strictly; encoding
  // it again would turn %20 into %2520.
  return QUrl::fromEncoded(address.toEncoded() + '?' + query, QUrl::StrictMode);
}

QString DesktopGoogleSignInClient::pkceChallenge(const QString& verifier) {
  // The hash is taken over the verifier's characters, not over the random bytes behind them. Its
  // 32 bytes give 43 characters without padding.
  return QString::fromLatin1(
      QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256).toBase64(kBase64UrlSafe));
}

QString DesktopGoogleSignInClient::randomUrlSafe(int count) {
  QByteArray bytes(count, Qt::Uninitialized);
  // QRandomGenerator::system() reads the operating system's CSPRNG.
  QRandomGenerator* source = QRandomGenerator::system();
  // bounded(256) yields 0 to 255, so every byte value can occur and the uninitialized buffer is
  // filled completely. Base64 lengthens the result: 48 bytes give 64 characters, 16 bytes give 22.
  for (char& byte : bytes)
    byte = static_cast<char>(source->bounded(256));
  return QString::fromLatin1(bytes.toBase64(kBase64UrlSafe));
}

// The listener is taken by reference and must outlive this task; the state is taken by value, so
// it stays valid across the waits.
QCoro::Task<QString> DesktopGoogleSignInClient::awaitAuthorizationCode(LoopbackHttpListener& listener,
                                                                       QString state) {
  while (true) {
    const std::optional<LoopbackHttpRequest> request = co_await listener.next();
    // No request means that the listener will deliver no more, for instance because the time limit
    // in authorize() closed it.
    if (!request)
      throw GoogleSignInFailure(GoogleSignInFailureCode::canceled);
    // The query is split while still encoded and the values are decoded afterwards, so an escaped
    // '&' (%26) in a value does not end it early.
    const QUrlQuery query(QUrl::fromEncoded(request->target).query(QUrl::FullyEncoded));
    const bool hasCode = query.hasQueryItem(QString::fromLatin1("code"));
    const bool hasError = query.hasQueryItem(QString::fromLatin1("error"));
    // Browsers may also ask the same port for other things, such as a favicon; those requests must
    // not end the wait.
    if (!hasCode && !hasError) {
      LoopbackHttpListener::respond(*request, 404, QByteArray(), QByteArray());
      continue;
    }
    const QString code = query.queryItemValue(QString::fromLatin1("code"), QUrl::FullyDecoded);
    // The state ties the answer to this run of the flow. An answer with a missing or different
    // state ends the wait as a failure, even if it carries a code.
    const bool sameState = query.hasQueryItem(QString::fromLatin1("state")) &&
                           query.queryItemValue(QString::fromLatin1("state"), QUrl::FullyDecoded) == state;
    const bool succeeded = sameState && !code.isEmpty();
    LoopbackHttpListener::respond(*request, 200, "text/html; charset=utf-8",
                                  kPageStart + (succeeded ? kPageSignedIn : kPageNotFinished));
    listener.close();
    if (succeeded)
      co_return code;
    // An error of access_denied means that the user declined and counts as canceled. Any other
    // error, an empty code or a state that does not match gives unknownError.
    const bool declined = query.queryItemValue(QString::fromLatin1("error"), QUrl::FullyDecoded) ==
                          QLatin1String("access_denied");
    throw GoogleSignInFailure(
        declined ? GoogleSignInFailureCode::canceled : GoogleSignInFailureCode::unknownError, noCode());
  }
}

QCoro::Task<QJsonObject> DesktopGoogleSignInClient::authorize(QStringList scopes) {
  std::unique_ptr<LoopbackHttpListener> listener = LoopbackHttpListener::open();
  if (!listener) {
    throw fb::auth::AuthException(QString::fromLatin1("internal-error"),
                                  QString::fromLatin1("No loopback port could be opened for the sign-in."));
  }
  LoopbackHttpListener& answers = *listener;
  const QString redirectUri = QString::fromLatin1("http://127.0.0.1:") + QString::number(answers.port());
  // The 48 bytes become 64 characters, within the 43 to 128 that PKCE allows for a verifier.
  const QString verifier = randomUrlSafe(48);
  const QString state = randomUrlSafe(16);
  bool timedOut = false;
  // The callback refers to locals of this coroutine, so the timer must be canceled before they go
  // out of scope. Closing the listener is what wakes the wait for the browser's answer.
  base::ScheduledTask limit =
      scheduler_.schedule(QString::fromLatin1(kTimeLimitTimer),
                          std::chrono::duration_cast<base::Duration>(kTimeLimit), [&answers, &timedOut]() {
                            timedOut = true;
                            answers.close();
                          });

  // A failure is held back until the timer and the listener have been dealt with, so success and
  // failure share one cleanup.
  std::exception_ptr failure;
  QJsonObject answer;
  try {
    const QUrl address = authorizationUri(redirectUri, scopes, state, verifier);
    auto launching = launch_(address);
    const bool opened = co_await std::move(launching);
    if (!opened)
      throw GoogleSignInFailure(GoogleSignInFailureCode::uiUnavailable,
                                QString::fromLatin1("The browser could not be opened."));
    QString code;
    try {
      code = co_await awaitAuthorizationCode(answers, state);
    } catch (const GoogleSignInFailure&) {
      // After a time-out the wait fails with a plain cancellation; the flag tells it apart from
      // other failures and gives it its own message.
      if (timedOut)
        throw GoogleSignInFailure(GoogleSignInFailureCode::canceled,
                                  QString::fromLatin1("Sign-in was not finished in the browser."));
      throw;
    }
    // The time limit covers the launch and the wait in the browser. The exchange is bounded by its
    // own time-out, so the timer stops here.
    limit.cancel();
    answer = co_await exchange(std::move(code), redirectUri, verifier);
  } catch (...) {
    failure = std::current_exception();
  }
  // On success this is the second cancel, and the listener was already closed when the browser's
  // answer came. Both calls must therefore stay harmless when repeated.
  limit.cancel();
  answers.close();
  if (failure)
    std::rethrow_exception(failure);
  co_return answer;
}

QCoro::Task<QJsonObject> DesktopGoogleSignInClient::exchange(QString code, QString redirectUri,
                                                             QString verifier) {
  QNetworkRequest request(token());
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
  const QByteArray form = tokenForm(code, config_.clientId, config_.clientSecret, redirectUri, verifier);
  const fb::http::Response response =
      co_await fb::http::send(*network_, request, "POST", form,
                              std::chrono::duration_cast<std::chrono::milliseconds>(kTokenExchangeTimeout));
  // Checked before the status, which means something only if an answer arrived. Transport trouble
  // becomes an AuthException, while a refusal by Google becomes a GoogleSignInFailure.
  if (response.transportFailed()) {
    throw fb::auth::AuthException(QString::fromLatin1("network-request-failed"),
                                  response.timedOut
                                      ? QString::fromLatin1("Google's token endpoint did not answer in time.")
                                      : QString::fromLatin1("Google's token endpoint cannot be reached."));
  }
  if (response.status != 200)
    throw GoogleSignInFailure(GoogleSignInFailureCode::unknownError,
                              QString::fromLatin1("Google did not accept the sign-in."));
  const std::optional<QString> text = fb::http::decodeText(response.contentType, response.body);
  QJsonParseError parsed;
  const QJsonDocument document = text ? QJsonDocument::fromJson(text->toUtf8(), &parsed) : QJsonDocument();
  // The missing text is tested first, because without text the parser never ran and did not fill
  // in the parse error.
  if (!text || parsed.error != QJsonParseError::NoError) {
    throw fb::auth::AuthException(QString::fromLatin1("internal-error"),
                                  QString::fromLatin1("Google's token answer is not JSON."));
  }
  // Valid JSON that is not an object, such as [1], ends here and not in the branch above.
  if (!document.isObject())
    throw GoogleSignInFailure(GoogleSignInFailureCode::unknownError);
  co_return document.object();
}

QCoro::Task<std::optional<QString>> DesktopGoogleSignInClient::authenticate() {
  const QJsonObject answer =
      co_await authorize(QString::fromLatin1("openid email profile").split(QLatin1Char(' ')));
  const QJsonValue idToken = answer.value(QLatin1String("id_token"));
  // A missing, empty or non-string token yields no value here, whereas authorizeGoogleApi() treats
  // the same case as a failure.
  if (!idToken.isString() || idToken.toString().isEmpty())
    co_return std::nullopt;
  co_return idToken.toString();
}

QCoro::Task<QString> DesktopGoogleSignInClient::authorizeGoogleApi(QStringList scopes) {
  const QJsonObject answer = co_await authorize(std::move(scopes));
  const QJsonValue accessToken = answer.value(QLatin1String("access_token"));
  if (!accessToken.isString() || accessToken.toString().isEmpty())
    throw GoogleSignInFailure(GoogleSignInFailureCode::unknownError);
  co_return accessToken.toString();
}

// No session or token is held between calls, so there is nothing to end and the task completes at
// once.
QCoro::Task<void> DesktopGoogleSignInClient::signOut() {
  co_return;
}

}  // namespace larkspan
