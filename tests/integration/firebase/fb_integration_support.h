#pragma once

// The backend client against the local backend that the CTest fixture "local_backend" runs: an app whose
// options and endpoints are that instance's, a wiped backend before every test, and the emulator's own
// controls (out-of-band codes, disabling an account) that no client operation reaches.

#include "platform/firebase/app/app.h"
#include "platform/firebase/auth/auth.h"
#include "platform/firebase/storage/storage.h"
#include "platform/plugins/secure_key_storage_file.h"
#include "tests/integration/backend/support/local_backend.h"
#include "tests/unit/firebase/support/fb_test_support.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>

namespace larkspan::testing {

class FbBackendTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A storage stand-in of the test's own on a free port (ownPort), sharing the fixture's Auth emulator, whose
  // rules (tests/integration/firebase/storage_test.rules) open each account's folder to that account: the
  // backend's own rules keep every path closed.
  void startOwnStandIn();
  // Storage on that stand-in, for the user signed in to `auth`.
  std::unique_ptr<fb::storage::Storage> ownStandInStorage(fb::auth::Auth& auth);

  fb::AppOptions options() const;
  fb::ServiceEndpoints endpoints() const;
  std::unique_ptr<fb::auth::Auth> makeAuth();

  // The newest out-of-band code the emulator holds for that address and request type, empty when none.
  QString oobCode(const QString& email, const QString& requestType);
  void sendOobCode(const QJsonObject& request);
  void disableAccount(const QString& uid);
  int accountCount();

  template <typename T>
  std::optional<QString> codeOf(QCoro::Task<T>&& task) {
    const auto error = failureOf<fb::Exception>(std::move(task));
    return error ? std::optional(error->code()) : std::nullopt;
  }

  LocalBackend backend;
  QNetworkAccessManager network;
  QTemporaryDir folder;
  std::unique_ptr<plugins::KeyFileSecureKeyStorage> storage;
  std::shared_ptr<fb::App> app;
  QProcess standIn;
  quint16 ownPort = 0;
};

// A backend test with an authentication instance whose saved session (none at first) has been restored.
class FbAuthTest : public FbBackendTest {
 protected:
  void SetUp() override;

  std::unique_ptr<fb::auth::Auth> auth;
};

}  // namespace larkspan::testing
