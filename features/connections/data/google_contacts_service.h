#pragma once

#include "features/connections/domain/contacts_service.h"

#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace larkspan {

// The member's Google contacts through the People API's connections listing. Every read asks the token
// source anew (the browser sign-in) and pages through with the one token: 1000 contacts a page, each page
// within its time limit, at most 100 next-page tokens and no repeated one. A refused sign-in is `denied`;
// any other problem is ContactsReadFailure with no partial list.
class GoogleContactsService final : public ContactsService {
 public:
  using TokenSource = std::function<QCoro::Task<QString>(QStringList scopes)>;

  static constexpr int kMaxPageTokens = 100;

  // `endpoint`: the People API's origin (scheme, host, port); the path is fixed.
  GoogleContactsService(TokenSource tokens, std::shared_ptr<QNetworkAccessManager> network, QUrl endpoint,
                        std::chrono::milliseconds pageTimeLimit = std::chrono::seconds(30));

  QCoro::Task<ContactsReadResult> requestAndRead() override;
  std::optional<QString> countryCode() const override;
  bool isSupported() const override { return true; }
  QCoro::Task<void> openSettings() override;

  static QString contactsScope();

  // One page of the People API's connections list as the reply carries it; throws ContactsReadFailure for a
  // body it refuses.
  struct Page {
    QList<DeviceContact> contacts;
    std::optional<QString> nextPageToken;
  };
  static Page readPageBody(const QByteArray& body, const QString& contentType);

 private:
  QCoro::Task<QList<DeviceContact>> readAll(QString token);
  QCoro::Task<Page> readPage(QString token, std::optional<QString> pageToken);

  TokenSource tokens_;
  std::shared_ptr<QNetworkAccessManager> network_;
  QUrl endpoint_;
  std::chrono::milliseconds pageTimeLimit_;
};

}  // namespace larkspan
