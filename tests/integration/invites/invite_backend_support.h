#pragma once

// A member who invites, made on the local backend with the emulators' administrator rights (a verified
// account, its membership record and its profile), and the link that member creates through
// "createInviteLink", as the client would: a personal link, or for an administrator an anonymous group link.

#include "tests/integration/backend/support/local_backend.h"

#include <QJsonDocument>
#include <QRandomGenerator>

namespace larkspan::testing {

struct InvitingMember {
  QString uid;
  QString linkId;
  QString token;  // empty when the link was not made
};

namespace detail {

inline QCoro::Task<bool> writeFields(LocalBackend& backend, QString path, QJsonObject fields) {
  HttpRequest request{.method = "PATCH",
                      .url = backend.documentUrl(path),
                      .headers = LocalBackend::owner() + Headers{{"Content-Type", "application/json"}},
                      .body = QJsonDocument(QJsonObject{{"fields", fields}}).toJson()};
  const HttpReply reply = co_await backend.send(std::move(request));
  co_return reply.status == 200;
}

}  // namespace detail

inline QCoro::Task<InvitingMember> invitingMember(LocalBackend& backend, QString email, QString password,
                                                  QString name, int cap, bool admin = false) {
  const Account account = co_await backend.signUp(email, password);
  InvitingMember member{.uid = account.uid, .linkId = {}, .token = {}};
  if (account.uid.isEmpty())
    co_return member;
  const QUrl update =
      backend.authUrl(QStringLiteral("/identitytoolkit.googleapis.com/v1/projects/%1/accounts:update")
                          .arg(backend.projectId()));
  const QJsonObject verified{{"localId", account.uid}, {"emailVerified", true}};
  const HttpReply verifiedReply = co_await backend.postJson(update, verified, LocalBackend::owner());
  if (verifiedReply.status != 200)
    co_return member;
  const QJsonObject joined{{"joinedAt", QJsonObject{{"timestampValue", "2030-01-01T00:00:00Z"}}},
                           {"isAdmin", QJsonObject{{"booleanValue", admin}}}};
  const QJsonObject profile{{"displayName", QJsonObject{{"stringValue", name}}},
                            {"createdAt", QJsonObject{{"timestampValue", "2030-01-01T00:00:00Z"}}}};
  const QString accountPath = "users/" + account.uid + "/private/account";
  const QString profilePath = "users/" + account.uid;
  const bool joinedWritten = co_await detail::writeFields(backend, accountPath, joined);
  const bool profileWritten = co_await detail::writeFields(backend, profilePath, profile);
  if (!joinedWritten || !profileWritten)
    co_return member;
  // A new ID token, which carries the verified flag.
  QUrl signIn =
      backend.authUrl(QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword"));
  signIn.setQuery(QStringLiteral("key=local"));
  const QJsonObject credentials{{"email", email}, {"password", password}, {"returnSecureToken", true}};
  const HttpReply signedIn = co_await backend.postJson(signIn, credentials);
  const QString idToken = signedIn.json().value("idToken").toString();
  for (int i = 0; i < 20; ++i)
    member.linkId += QChar(u'a' + QRandomGenerator::global()->bounded(26));
  QJsonObject request{{"linkId", member.linkId}, {"cap", cap}};
  if (admin)
    request.insert("anonymous", true);
  const QString function = QStringLiteral("createInviteLink");
  const HttpReply created = co_await backend.call(function, request, idToken);
  member.token = created.json().value("result").toObject().value("link").toObject().value("token").toString();
  co_return member;
}

}  // namespace larkspan::testing
