/*
 * Checks how credentials follow an app's token source that appears late and then changes user, and
 * how a database takes its settings from an app. The fake source is registered with the app, the
 * provider finds it through a lookup function, and the test reads the resulting uid, token and
 * change notices.
 */
#include "firestore_test_support.h"

#include "platform/firebase/app/app.h"
#include "platform/firebase/app/id_token_source.h"

namespace fb::firestore::testing {
namespace {

// A stand-in for the authentication instance.
class FakeTokenSource final : public IdTokenSource {
 public:
  QString currentUid() const override { return uid; }
  QCoro::Task<QString> idToken(bool forceRefresh) override {
    forced += forceRefresh ? 1 : 0;
    QString t = token;
    co_return t;
  }
  void signIn(const QString& u, const QString& t) {
    // Both fields change before either signal, so a slot that asks for the uid or token gets the
    // new ones.
    uid = u;
    token = t;
    emit userChanged(u);
    emit idTokenChanged();
  }
  QString uid;
  QString token;
  int forced = 0;
};

TEST(AppCredentials, FollowsAnAuthInstanceMadeAfterTheDatabaseAndItsChanges) {
  App app(QStringLiteral("[DEFAULT]"), AppOptions{.projectId = QStringLiteral("p")}, ServiceEndpoints{});
  // A lookup function, not a source, because the app has none yet.
  IdTokenCredentialsProvider credentials([&app] { return app.idTokenSource(); });
  std::vector<bool> changes;
  credentials.setChangeListener([&](bool userChanged) { changes.push_back(userChanged); });
  EXPECT_EQ(credentials.uid(), QString());
  EXPECT_EQ(await(credentials.token(false)), QString());

  FakeTokenSource source;
  source.uid = QStringLiteral("u1");
  source.token = QStringLiteral("tok1");
  app.setIdTokenSource(&source);
  EXPECT_EQ(credentials.uid(), QStringLiteral("u1"));  // found at the next use
  settle();
  ASSERT_EQ(changes, std::vector<bool>({true}));
  EXPECT_EQ(await(credentials.token(true)), QStringLiteral("tok1"));
  // Counts only the token(true) call above; the earlier token(false) ran before this source
  // existed.
  EXPECT_EQ(source.forced, 1);

  source.signIn(QStringLiteral("u2"), QStringLiteral("tok2"));
  // userChanged adds true and idTokenChanged adds false, both during signIn() itself, as no loop
  // turn comes between.
  EXPECT_EQ(changes, std::vector<bool>({true, true, false}));
  EXPECT_EQ(await(credentials.token(false)), QStringLiteral("tok2"));
}

TEST(AppCredentials, DatabaseOfAnAppTakesItsProjectAndEndpoints) {
  auto app =
      std::make_shared<App>(QStringLiteral("[DEFAULT]"), AppOptions{.projectId = QStringLiteral("proj-1")},
                            ServiceEndpoints{.firestoreEmulatorHost = QStringLiteral("127.0.0.1:1")});
  const Settings settings = Firestore::settingsFor(*app);
  EXPECT_EQ(settings.host, QStringLiteral("127.0.0.1:1"));
  EXPECT_FALSE(settings.sslEnabled);
  Settings noCache = settings;
  noCache.persistenceEnabled = false;
  auto db = Firestore::create(app, noCache);
  EXPECT_EQ(db->databaseId().name(), QStringLiteral("projects/proj-1/databases/(default)"));
  EXPECT_EQ(db->document("a/b").toValue().toReference().database.projectId, QStringLiteral("proj-1"));
}

}  // namespace
}  // namespace fb::firestore::testing
