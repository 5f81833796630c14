/*
 * Reads the member's contacts page by page over HTTP and turns the JSON into DeviceContact values.
 * requestAndRead gets one token from the token source and hands it to readAll, which awaits
 * readPage until a reply names no further page. readPage sends the GET and leaves the body to the
 * static readPageBody, which needs no network. The tasks go on using the service's members after
 * they suspend, so the service must outlive them.
 */
#include "features/connections/data/google_contacts_service.h"

#include "features/auth/domain/google_sign_in_client.h"
#include "features/connections/domain/contact_hashing.h"
#include "platform/firebase/app/http.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QUrlQuery>

namespace larkspan {

namespace {

// Being noreturn, it can end a guard in a function that returns a value, with no return after it.
[[noreturn]] void unreadable() {
  throw ContactsReadFailure();
}

// The body as text in the charset the reply declares, Latin-1 when it declares none.
QString decodedBody(const QByteArray& body, const QString& contentType) {
  // The capture skips an opening quote and stops at a quote, semicolon or space, so
  // `application/json; charset="UTF-8"` gives UTF-8.
  static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = charset.match(contentType);
  if (!match.hasMatch())
    return QString::fromLatin1(body);
  QStringDecoder decoder(match.captured(1).toUtf8().constData());
  // A charset name that Qt does not know leaves the decoder invalid; the body is then refused, not
  // read as Latin-1.
  if (!decoder.isValid())
    unreadable();
  QString text = decoder.decode(body);
  // Malformed bytes decode to replacement characters and only set this flag, so without the check
  // damaged names would pass as text.
  if (decoder.hasError())
    unreadable();
  return text;
}

// The string fields `field` of the objects of the list `key`; a missing or null list is empty.
QStringList stringsOf(const QJsonObject& person, const QString& key, const QString& field) {
  const QJsonValue list = person.value(key);
  if (list.isUndefined() || list.isNull())
    return {};
  if (!list.isArray())
    unreadable();
  QStringList values;
  for (const QJsonValue& entry : list.toArray()) {
    if (!entry.isObject())
      unreadable();
    const QJsonValue value = entry.toObject().value(field);
    // An entry without the field is skipped, so the result can be shorter than the list:
    // `[{"value":"a"},{}]` gives one string.
    if (value.isUndefined() || value.isNull())
      continue;
    if (!value.isString())
      unreadable();
    values.append(value.toString());
  }
  return values;
}

DeviceContact contactOf(const QJsonValue& entry) {
  if (!entry.isObject())
    unreadable();
  const QJsonObject person = entry.toObject();
  const QJsonValue resourceName = person.value(QStringLiteral("resourceName"));
  // The resource name is only checked, not kept: it may be absent, but a value of another type
  // refuses the page.
  if (!resourceName.isUndefined() && !resourceName.isString())
    unreadable();
  // stringsOf has dropped the entries without a displayName, so the first string is the first name
  // present. A person with no name stays in the list with an empty one.
  const QStringList names = stringsOf(person, QStringLiteral("names"), QStringLiteral("displayName"));
  return DeviceContact{.displayName = names.isEmpty() ? QString() : names.first(),
                       .emails = stringsOf(person, QStringLiteral("emailAddresses"), QStringLiteral("value")),
                       .phones = stringsOf(person, QStringLiteral("phoneNumbers"), QStringLiteral("value"))};
}

}  // namespace

GoogleContactsService::GoogleContactsService(TokenSource tokens,
                                             std::shared_ptr<QNetworkAccessManager> network, QUrl endpoint,
                                             std::chrono::milliseconds pageTimeLimit)
    : tokens_(std::move(tokens)),
      network_(std::move(network)),
      endpoint_(std::move(endpoint)),
      pageTimeLimit_(pageTimeLimit) {}

QString GoogleContactsService::contactsScope() {
  return QStringLiteral("https://www.googleapis.com/auth/contacts.readonly");
}

QCoro::Task<ContactsReadResult> GoogleContactsService::requestAndRead() {
  bool denied = false;
  bool failed = false;
  QString token;
  const QStringList scopes{contactsScope()};
  // The try covers the token call alone, so a ContactsReadFailure from readAll passes through
  // untouched. Only a canceled sign-in counts as denied; other exceptions from the token source
  // end as ContactsReadFailure.
  try {
    token = co_await tokens_(scopes);
  } catch (const GoogleSignInFailure& failure) {
    denied = failure.code() == GoogleSignInFailureCode::canceled;
    failed = !denied;
  } catch (...) {
    failed = true;
  }
  if (denied)
    co_return ContactsReadResult{.permission = ContactsPermission::denied, .contacts = {}};
  if (failed)
    throw ContactsReadFailure();
  QList<DeviceContact> contacts = co_await readAll(token);
  co_return ContactsReadResult{.permission = ContactsPermission::granted, .contacts = std::move(contacts)};
}

// Token and page token are taken by value because a reference could outlive its argument once the
// coroutine suspends.
QCoro::Task<QList<DeviceContact>> GoogleContactsService::readAll(QString token) {
  QList<DeviceContact> contacts;
  QSet<QString> seen;
  std::optional<QString> pageToken;
  while (true) {
    Page page = co_await readPage(token, pageToken);
    contacts.append(std::move(page.contacts));
    if (!page.nextPageToken)
      break;
    // A token that comes back would send the loop round the same pages again.
    if (seen.contains(*page.nextPageToken))
      throw ContactsReadFailure();
    seen.insert(*page.nextPageToken);
    // The count is taken after the insert, so the 100th token is still followed and the 101st
    // fails: 101 pages at most, the first needing no token.
    if (seen.size() > kMaxPageTokens)
      throw ContactsReadFailure();
    pageToken = page.nextPageToken;
  }
  co_return contacts;
}

QCoro::Task<GoogleContactsService::Page> GoogleContactsService::readPage(QString token,
                                                                         std::optional<QString> pageToken) {
  QUrl url = endpoint_;
  // Replaces any path that endpoint_ carries.
  url.setPath(QStringLiteral("/v1/people/me/connections"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("personFields"), QStringLiteral("names,emailAddresses,phoneNumbers"));
  query.addQueryItem(QStringLiteral("pageSize"), QStringLiteral("1000"));
  query.addQueryItem(QStringLiteral("sources"), QStringLiteral("READ_SOURCE_TYPE_CONTACT"));
  // QUrlQuery leaves a plus sign as it is, and servers commonly read that as a space, so the token
  // is encoded first: `a+b` goes out as `a%2Bb`.
  if (pageToken)
    query.addQueryItem(QStringLiteral("pageToken"), QString::fromLatin1(QUrl::toPercentEncoding(*pageToken)));
  url.setQuery(query);
  QNetworkRequest request(url);
  request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  const fb::http::Response reply =
      co_await fb::http::send(*network_, std::move(request), "GET", QByteArray(), pageTimeLimit_);
  // The status alone is not enough: a 200 can arrive before the transfer breaks off.
  if (reply.status != 200 || reply.networkError != QNetworkReply::NoError)
    throw ContactsReadFailure();
  co_return readPageBody(reply.body, QString::fromLatin1(reply.contentType));
}

GoogleContactsService::Page GoogleContactsService::readPageBody(const QByteArray& body,
                                                                const QString& contentType) {
  const QString text = decodedBody(body, contentType);
  QJsonParseError parseError;
  // fromJson takes UTF-8, so the decoded text is encoded again: a Latin-1 byte E9 becomes é and
  // then C3 A9.
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject())
    throw ContactsReadFailure();
  const QJsonObject object = document.object();
  Page page;
  const QJsonValue connections = object.value(QStringLiteral("connections"));
  // A missing or null list is a page without contacts, not a failure, and its next-page token is
  // still followed.
  if (connections.isArray()) {
    for (const QJsonValue& entry : connections.toArray())
      page.contacts.append(contactOf(entry));
  } else if (!connections.isUndefined() && !connections.isNull()) {
    throw ContactsReadFailure();
  }
  const QJsonValue next = object.value(QStringLiteral("nextPageToken"));
  if (next.isString())
    page.nextPageToken = next.toString();
  else if (!next.isUndefined() && !next.isNull())
    throw ContactsReadFailure();
  return page;
}

// The region comes from the computer's locale, not from the Google account.
std::optional<QString> GoogleContactsService::countryCode() const {
  return regionCodeOf(QLocale::system());
}

// Nothing is opened; the task completes at once.
QCoro::Task<void> GoogleContactsService::openSettings() {
  co_return;
}

}  // namespace larkspan
