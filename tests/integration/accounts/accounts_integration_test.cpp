// The session against the local backend: signing in through the repository (and the auth state it reports),
// a wrong password, e-mail verification and password reset through their action codes and through the mail
// the backend lists, Google sign-in through the local stand-in, the profile and its rules, the avatar in
// storage, and account deletion.

#include "core/desktop/windows_functions.h"
#include "core/firebase/id_token_source.h"
#include "core/telemetry/telemetry.h"
#include "features/auth/data/desktop_google_sign_in_client.h"
#include "features/auth/data/firebase_account_repository.h"
#include "features/auth/data/firebase_auth_action_repository.h"
#include "features/auth/data/firebase_auth_repository.h"
#include "features/auth/domain/auth_providers.h"
#include "features/auth/presentation/auth_action_controller.h"
#include "features/profile/data/firestore_profile_repository.h"
#include "features/profile/data/storage_avatar_repository.h"
#include "platform/base/fake_scheduler.h"
#include "platform/firebase/app/http.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "platform/firebase/storage/storage.h"
#include "platform/state/provider_container.h"
#include "tests/integration/firebase/fb_integration_support.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QUrlQuery>

namespace larkspan::testing {
namespace {

using namespace std::chrono_literals;

// The emulator's ID token with some claims changed; its tokens are not signed, so the backend reads these.
QString withClaims(const QString& idToken, const QJsonObject& change) {
  // A token is three parts joined by dots: header, claims and signature. The header is kept, the
  // claims are rewritten and the signature is left empty, which is why the result ends in a dot.
  const QStringList parts = idToken.split(QLatin1Char('.'));
  QJsonObject claims = QJsonDocument::fromJson(
                           QByteArray::fromBase64(parts.value(1).toLatin1(), QByteArray::Base64UrlEncoding))
                           .object();
  for (auto it = change.begin(); it != change.end(); ++it)
    claims.insert(it.key(), it.value());
  // Tokens use the URL form of Base64 without padding; the ordinary form could put characters such
  // as + or / into it.
  const QByteArray payload = QJsonDocument(claims)
                                 .toJson(QJsonDocument::Compact)
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  return parts.value(0) + QLatin1Char('.') + QString::fromLatin1(payload) + QLatin1Char('.');
}

// A tiny JPEG: what the sniffer and the storage rules look at.
QByteArray jpegBytes(char fill) {
  // The lengths are given because the data holds zero bytes, at which a plain C string would end.
  // The result is 11 + 64 + 2 = 77 bytes, and a different fill makes two images that can be told
  // apart.
  return QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + QByteArray(64, fill) +
         QByteArray("\xFF\xD9", 2);
}

// Holds one main client, whose parts are the fixture's own fields, and makes further members on
// request. The clients talk to a real local backend over HTTP, while the app's timers run on a
// fake clock that moves only when a test drives it. Waiting therefore goes through run and
// spinUntil, which let network replies in.
class AccountsIntegration : public FbBackendTest {
 protected:
  // One signed-in client of the backend: its app, session, callable functions, documents and storage.
  struct Member {
    std::shared_ptr<fb::App> app;
    std::shared_ptr<fb::auth::Auth> auth;
    std::shared_ptr<WindowsFunctions> functions;
    std::shared_ptr<FirebaseAuthRepository> session;
    std::shared_ptr<fb::firestore::Firestore> firestore;
    std::shared_ptr<fb::storage::Storage> storage;
    QString uid;
  };

  void SetUp() override {
    FbBackendTest::SetUp();
    google = std::make_shared<DesktopGoogleSignInClient>(
        googleConfig(),
        [this](QUrl consent) -> QCoro::Task<bool> {
          browsing = start(chooseGoogleAccount(consent));
          co_return true;
        },
        std::make_shared<QNetworkAccessManager>(), scheduler);
    auth = std::shared_ptr<fb::auth::Auth>(makeAuth());
    // Done before the repository is made, so that it starts from a session that has finished
    // loading.
    run(auth->restoreSession());
    functions = functionsFor(app, appIdTokenSource(app));
    repository = std::make_shared<FirebaseAuthRepository>(auth, functions, google,
                                                          std::make_shared<NoopTelemetry>(), scheduler);
  }

  void TearDown() override {
    // The container's providers hold the repositories, so it goes before the base fixture takes
    // down what those work on.
    container.reset();
    FbBackendTest::TearDown();
  }

  DesktopGoogleSignInClient::Config googleConfig() const {
    // The client's identity is read from the backend's configuration, so both sides agree on it.
    // One local origin serves for both addresses the client needs.
    const QJsonObject config = backend.config().value("google").toObject();
    const QUrl origin(QStringLiteral("http://127.0.0.1:%1").arg(backend.port("google")));
    return {config.value("clientId").toString(), config.value("clientSecret").toString(), origin, origin};
  }

  // The token source is a parameter so that a test can call the functions with a token other than
  // the current one, as the deletion test does with an old one.
  std::shared_ptr<WindowsFunctions> functionsFor(std::shared_ptr<fb::App> of, IdTokenFunction tokens) {
    return WindowsFunctions::create(std::move(tokens), options().projectId,
                                    {.app = of,
                                     .network = std::make_shared<QNetworkAccessManager>(),
                                     .region = backend.region(),
                                     .host = std::nullopt});
  }

  // The browser on the stand-in's page: choose (or type) the account, or decline; then follow the redirect
  // back to the app's listener, as a browser would.
  QCoro::Task<void> chooseGoogleAccount(QUrl consent) {
    const fb::http::Response page =
        co_await fb::http::send(browser, QNetworkRequest(consent), "GET", QByteArray(), 10s);
    const QString request = QRegularExpression(QStringLiteral("name=\"request\" value=\"([^\"]+)\""))
                                .match(QString::fromUtf8(page.body))
                                .captured(1);
    QUrl answerAddress = consent;
    // The answer goes to the same address, with the original query removed and the form in the
    // body instead.
    answerAddress.setQuery(QString());
    QNetworkRequest answer(answerAddress);
    answer.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    QByteArray form = "request=" + QUrl::toPercentEncoding(request);
    // An empty address means that the person declines; otherwise the account is given by its
    // address and a display name.
    if (googleEmail.isEmpty())
      form += "&action=cancel";
    else
      form += "&email=" + QUrl::toPercentEncoding(googleEmail) + "&name=Gia%20Google";
    const fb::http::Response redirect = co_await fb::http::send(browser, answer, "POST", form, 10s);
    // The redirect's target is taken from the header and fetched as a request of its own, and it
    // is this request that hands the result to the app.
    const QUrl back(QString::fromUtf8(redirect.header("location")));
    const fb::http::Response landed =
        co_await fb::http::send(browser, QNetworkRequest(back), "GET", QByteArray(), 10s);
    // Keeps what the app's listener showed in the browser, so tests can check the words the person
    // ends up reading.
    googlePages.push_back(landed);
  }

  // A second client, signed in to a new account of its own.
  Member member(const QString& name, const QString& email) {
    // The order matters: the account is made, then confirmed and given its membership record, and
    // after that a new token is fetched. The services are built last, on a client that already
    // counts as a member.
    Member m;
    m.app = std::make_shared<fb::App>(name, options(), endpoints());
    m.auth = std::shared_ptr<fb::auth::Auth>(fb::auth::Auth::create(m.app, network, nullptr));
    run(m.auth->restoreSession());
    run(m.auth->createUserWithEmailAndPassword(email, "correct-horse"));
    m.uid = m.auth->currentUser()->uid;
    // A verified member: the address confirmed and the membership record the invitation functions write.
    const HttpReply verified =
        run(backend.postJson(accountsUrl("update"), QJsonObject{{"localId", m.uid}, {"emailVerified", true}},
                             LocalBackend::owner()));
    EXPECT_EQ(verified.status, 200) << verified.body.toStdString();
    writeOwnerDocument("users/" + m.uid + "/private/account",
                       {{"joinedAt", QJsonObject{{"timestampValue", "2026-01-01T00:00:00Z"}}}});
    // The token from the sign-up still says that the address is unconfirmed. Forcing a new one
    // brings the change into the claims that the rules and functions look at.
    run(m.auth->getIdToken(true));
    m.functions = functionsFor(m.app, appIdTokenSource(m.app));
    m.session = std::make_shared<FirebaseAuthRepository>(m.auth, m.functions, google,
                                                         std::make_shared<NoopTelemetry>(), scheduler);
    fb::firestore::Settings settings = fb::firestore::Firestore::settingsFor(*m.app);
    // Nothing is kept on disk, so documents cannot pass from one client or test to the next
    // through a cache.
    settings.persistenceEnabled = false;
    m.firestore = fb::firestore::Firestore::create(m.app, settings);
    m.storage = std::shared_ptr<fb::storage::Storage>(fb::storage::Storage::create(m.app, network));
    return m;
  }

  // The action links `scripts/backend mail` lists for an address: the location of each, newest last.
  QList<QUrl> mailTo(const QString& email) {
    // The listing is run as a person would run it, and its exit code is checked before its text is
    // used.
    const ScriptRun listing = backend.runScript({"mail", email});
    EXPECT_EQ(listing.exitCode, 0) << listing.output.toStdString();
    QList<QUrl> links;
    for (const QString& line : listing.output.split(QLatin1Char('\n'))) {
      const QStringList columns = line.split(QLatin1Char('\t'));
      // A mail is a line of four columns separated by tabs, with the address second and the link
      // third. Other lines, such as headings, are skipped, and the case of the address does not
      // matter.
      if (columns.size() == 4 && columns[1].compare(email, Qt::CaseInsensitive) == 0)
        links.append(QUrl(columns[2]));
    }
    return links;
  }

  // The action controller of a link's mode and code, over this fixture's session, driven until it settles.
  const AuthActionState& openLink(const QUrl& location) {
    const QUrlQuery query(location);
    // The mode and the code together name the controller, so the same code opened under another
    // mode gets a controller of its own.
    linkKey = AuthActionKey{query.queryItemValue("mode"), query.queryItemValue("oobCode")};
    // Made at the first link and kept, so later links in the same test meet the same session and
    // repositories.
    if (!container) {
      container = std::make_unique<state::ProviderContainer>(
          clock, std::vector<state::Override>{
                     authRepositoryProvider.overrideWithValue(std::shared_ptr<AuthRepository>(repository)),
                     authActionRepositoryProvider.overrideWithValue(std::shared_ptr<AuthActionRepository>(
                         std::make_shared<FirebaseAuthActionRepository>(auth))),
                     accountRepositoryProvider.overrideWithValue(
                         std::shared_ptr<AccountRepository>(std::make_shared<FirebaseAccountRepository>(
                             functions, [this] { return repository->signOut(); }))),
                     telemetryProvider.overrideWithValue(
                         std::shared_ptr<Telemetry>(std::make_shared<NoopTelemetry>())),
                 });
    }
    // The subscription is stored so that the controller stays in use while the test works with it.
    // Opening another link replaces it.
    linkWatch = container->listen(authActionControllerProvider(linkKey), [](const auto*, const auto&) {});
    settleLink();
    return linkState();
  }
  // Looks up the controller of the latest link each time. After an action the state is read again
  // through here, not from an answer obtained before it.
  const AuthActionState& linkState() {
    return container->notifier(authActionControllerProvider(linkKey))->state();
  }
  void settleLink() {
    // Each turn runs what is due on the fake clock and lets the network proceed. The state has
    // settled when the code is no longer being checked and no action is under way; a controller
    // that never gets there fails the test here.
    EXPECT_TRUE(spinUntil([&] {
      scheduler.runUntilIdle();
      return linkState().view != AuthActionView::checking && !linkState().busy;
    }));
  }

  bool documentExists(const QString& path) {
    // Asks with the owner's credentials, so a missing document is not confused with one that the
    // rules hide.
    return run(backend.send({.url = backend.documentUrl(path), .headers = LocalBackend::owner()})).status ==
           200;
  }
  bool objectExists(const QString& path) {
    return run(backend.send({.url = backend.storageObjectUrl(path), .headers = LocalBackend::owner()}))
               .status == 200;
  }
  QUrl accountsUrl(const QString& operation) const {
    return backend.authUrl(QStringLiteral("/identitytoolkit.googleapis.com/v1/projects/%1/accounts:%2")
                               .arg(backend.projectId(), operation));
  }
  bool accountExists(const QString& uid) {
    const HttpReply reply = run(backend.postJson(
        accountsUrl("lookup"), QJsonObject{{"localId", QJsonArray{uid}}}, LocalBackend::owner()));
    // The backend leaves "users" out of its reply when no account matches, so the field is what
    // answers the question.
    return reply.json().contains("users");
  }
  // Creates the document, or replaces it as a whole: fields that are not passed are gone
  // afterwards. The owner's credentials pass over the rules, so this can write what a member may
  // not.
  void writeOwnerDocument(const QString& path, const QJsonObject& fields) {
    const HttpReply reply =
        run(backend.send({.method = "PATCH",
                          .url = backend.documentUrl(path),
                          .headers = LocalBackend::owner() + Headers{{"Content-Type", "application/json"}},
                          .body = QJsonDocument(QJsonObject{{"fields", fields}}).toJson()}));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
  }

  std::shared_ptr<base::FakeScheduler> clock = std::make_shared<base::FakeScheduler>();
  // Refers to the object that clock owns, so it has to be declared after it: members are
  // initialised in the order of their declaration.
  base::FakeScheduler& scheduler = *clock;
  QNetworkAccessManager browser;
  // The account the person chooses on the page; a test clears it to decline.
  QString googleEmail = QStringLiteral("gia@larkspan.test");
  // The visit started by the latest sign-in. It can outlast the sign-in, which needs the redirect
  // but not the page that follows.
  std::shared_ptr<Pending<void>> browsing;
  std::vector<fb::http::Response> googlePages;
  std::shared_ptr<DesktopGoogleSignInClient> google;
  std::shared_ptr<fb::auth::Auth> auth;
  std::shared_ptr<WindowsFunctions> functions;
  std::shared_ptr<FirebaseAuthRepository> repository;
  std::unique_ptr<state::ProviderContainer> container;
  AuthActionKey linkKey;
  state::ProviderSubscription linkWatch;
};

TEST_F(AccountsIntegration, SignInReportsTheAccountAndAWrongPasswordIsInvalidCredentials) {
  run(auth->createUserWithEmailAndPassword("ada@larkspan.test", "correct-horse"));
  // Signed out again, so that the subscription below starts from a client without an account.
  run(auth->signOut());

  std::vector<std::optional<AuthUser>> states;
  auto subscription = repository->authStateChanges().listen(
      {[&](std::optional<AuthUser> user) { states.push_back(std::move(user)); }, nullptr, nullptr});
  const AuthUser user = run(repository->signInWithEmail("ada@larkspan.test", "correct-horse"));
  EXPECT_EQ(user.email, "ada@larkspan.test");
  EXPECT_TRUE(user.hasPassword());
  // The address has not been confirmed, and a password alone does not vouch for it.
  EXPECT_FALSE(user.countsAsVerified());
  // The sign-in may return before the stream has reported it, so the test waits for the second
  // state: first no account, then the one returned.
  ASSERT_TRUE(spinUntil([&] { return states.size() >= 2; }));
  EXPECT_EQ(states.front(), std::nullopt);
  EXPECT_EQ(states.back(), user);

  run(repository->signOut());
  const auto wrong = failureOf<AuthFailure>(repository->signInWithEmail("ada@larkspan.test", "wrong-horse"));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->code(), AuthFailureCode::invalidCredentials) << wrong->toString().toStdString();
}

TEST_F(AccountsIntegration, AVerificationCodeAppliedThroughTheActionRepositoryShowsAfterReload) {
  run(auth->createUserWithEmailAndPassword("cy@larkspan.test", "correct-horse"));
  // The code is requested from the backend directly, so this test covers the action repository
  // without the app's own mail.
  sendOobCode({{"requestType", "VERIFY_EMAIL"}, {"idToken", run(auth->getIdToken())}});
  const QString code = oobCode("cy@larkspan.test", "VERIFY_EMAIL");
  ASSERT_FALSE(code.isEmpty());

  FirebaseAuthActionRepository actions(auth);
  EXPECT_EQ(run(actions.checkActionCode(code)).operation, AuthActionOperation::verifyEmail);
  run(actions.applyActionCode(code));
  // The code changes the account on the server, and the signed-in user learns of it by reloading.
  const auto reloaded = run(repository->reloadUser());
  ASSERT_TRUE(reloaded);
  EXPECT_TRUE(reloaded->emailVerified);
  // A code works once; the second use must be reported as invalid and not as success.
  const auto used = failureOf<AuthActionFailure>(actions.applyActionCode(code));
  ASSERT_TRUE(used);
  EXPECT_EQ(used->code(), AuthActionFailureCode::invalid);
}

TEST_F(AccountsIntegration, APasswordResetCodeSetsTheNewPassword) {
  run(auth->createUserWithEmailAndPassword("dee@larkspan.test", "correct-horse"));
  // Nobody is signed in from here on, so the code alone has to be enough to set the password.
  run(auth->signOut());
  sendOobCode({{"requestType", "PASSWORD_RESET"}, {"email", "dee@larkspan.test"}});
  const QString code = oobCode("dee@larkspan.test", "PASSWORD_RESET");
  ASSERT_FALSE(code.isEmpty());

  FirebaseAuthActionRepository actions(auth);
  // Checking the code names its account without using it up, or the confirmation on the next line
  // would fail.
  EXPECT_EQ(run(actions.verifyPasswordResetCode(code)), "dee@larkspan.test");
  run(actions.confirmPasswordReset(code, "a-brand-new-horse"));
  EXPECT_EQ(run(repository->signInWithEmail("dee@larkspan.test", "a-brand-new-horse")).email,
            "dee@larkspan.test");
}

TEST_F(AccountsIntegration, GoogleSignInThroughTheStandInChoosesAnAccountOrIsDeclined) {
  // One call runs the whole flow: the client hands over the consent address, the played browser
  // answers the page, and the redirect brings the result back to the client.
  const AuthUser user = run(repository->signInWithGoogle());
  ASSERT_TRUE(browsing);
  ASSERT_TRUE(spinUntil([&] { return browsing->done; }));  // the page may still be on its way
  ASSERT_EQ(googlePages.size(), 1u);
  EXPECT_EQ(googlePages.back().status, 200);
  EXPECT_TRUE(googlePages.back().body.contains("You are signed in. Return to Larkspan."));
  EXPECT_EQ(user.email, "gia@larkspan.test");
  EXPECT_NE(std::find(user.providers.begin(), user.providers.end(), AuthProviderKind::google),
            user.providers.end());
  // The provider vouches for the address, so the account counts as verified without a mail.
  EXPECT_TRUE(user.countsAsVerified());
  ASSERT_TRUE(auth->currentUser());
  EXPECT_EQ(auth->currentUser()->uid, user.uid);

  // The same Google account is the same member next time.
  run(repository->signOut());
  EXPECT_EQ(run(repository->signInWithGoogle()).uid, user.uid);
  // A second account under the same address would also let the sign-in succeed; the count rules
  // that out.
  EXPECT_EQ(accountCount(), 1);

  // Declining on the page is a cancelled sign-in: nothing shown, still signed in as before.
  googleEmail.clear();
  // Declining has a failure code of its own, so that the app can tell a change of mind from an
  // error.
  const auto declined = failureOf<AuthFailure>(repository->signInWithGoogle());
  ASSERT_TRUE(declined);
  EXPECT_EQ(declined->code(), AuthFailureCode::cancelled);
  EXPECT_EQ(declined->debugCode(), std::optional<QString>("google-canceled"));
  ASSERT_TRUE(spinUntil([&] { return browsing->done; }));
  EXPECT_TRUE(googlePages.back().body.contains("Sign-in did not finish."));
}

TEST_F(AccountsIntegration, TheVerificationMailTheBackendListsIsAppliedThroughTheActionController) {
  run(auth->createUserWithEmailAndPassword("eve@larkspan.test", "correct-horse"));
  run(repository->sendVerificationEmail());
  // The second request follows at once and the fake clock has not been moved, so it falls within
  // the limit.
  const auto again = failureOf<AuthFailure>(repository->sendVerificationEmail());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->code(), AuthFailureCode::tooManyRequests);  // one link a minute to an address

  const QList<QUrl> links = mailTo("eve@larkspan.test");
  // One link for two requests: the refused one must not have sent a mail.
  ASSERT_EQ(links.size(), 1);
  EXPECT_EQ(links[0].path(), "/auth/action");
  EXPECT_EQ(QUrlQuery(links[0]).queryItemValue("mode"), "verifyEmail");

  // A verify link whose code is read as a password reset shows as not working and applies nothing.
  QUrl asReset = links[0];
  QUrlQuery resetQuery(asReset);
  // The mode alone is swapped and the code stays the same, so what is tested is whether the code's
  // real purpose is checked.
  resetQuery.removeQueryItem("mode");
  resetQuery.addQueryItem("mode", "resetPassword");
  asReset.setQuery(resetQuery);
  EXPECT_EQ(openLink(asReset).view, AuthActionView::invalid);
  EXPECT_FALSE(run(repository->reloadUser())->emailVerified);

  // The real link still works, which shows that the failed attempt above did not use up the code.
  const AuthActionState& confirmed = openLink(links[0]);
  EXPECT_EQ(confirmed.view, AuthActionView::emailConfirmed);
  EXPECT_TRUE(confirmed.signedIn);
  const auto reloaded = run(repository->reloadUser());
  ASSERT_TRUE(reloaded);
  EXPECT_TRUE(reloaded->emailVerified);
}

TEST_F(AccountsIntegration, APasswordResetLinkFromTheBackendSetsTheNewPasswordThroughTheController) {
  run(auth->createUserWithEmailAndPassword("fay@larkspan.test", "correct-horse"));
  run(repository->signOut());
  // Requested while signed out, as by someone who has forgotten the password.
  run(repository->requestPasswordReset("fay@larkspan.test"));
  const QList<QUrl> links = mailTo("fay@larkspan.test");
  ASSERT_EQ(links.size(), 1);

  const AuthActionState& asked = openLink(links[0]);
  EXPECT_EQ(asked.view, AuthActionView::newPassword);
  // The address comes from checking the code, not from the session, as nobody is signed in.
  EXPECT_EQ(asked.email, std::optional<QString>("fay@larkspan.test"));
  EXPECT_FALSE(asked.signedIn);
  run(container->notifier(authActionControllerProvider(linkKey))->savePassword("a-brand-new-horse"));
  // Saving may leave the controller busy for a while, so its state is read after it has settled
  // again.
  settleLink();
  EXPECT_EQ(linkState().view, AuthActionView::passwordChanged);

  EXPECT_EQ(run(repository->signInWithEmail("fay@larkspan.test", "a-brand-new-horse")).email,
            "fay@larkspan.test");
  // The new password must replace the old one, not stand beside it.
  const auto old = failureOf<AuthFailure>(repository->signInWithEmail("fay@larkspan.test", "correct-horse"));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->code(), AuthFailureCode::invalidCredentials);
}

TEST_F(AccountsIntegration, AMemberWritesOnlyItsOwnProfileAndReadsOthers) {
  // Two complete clients with separate sessions, so that what one member writes is judged with the
  // other's identity.
  Member ann = member("ann", "ann@larkspan.test");
  Member bob = member("bob", "bob@larkspan.test");
  FirestoreProfileRepository annProfiles(ann.firestore);
  FirestoreProfileRepository bobProfiles(bob.firestore);

  run(annProfiles.createProfile(ann.uid, "Ann", std::nullopt));
  run(annProfiles.updateProfile(ann.uid, "Ann Lee", QStringLiteral("users/%1/avatar/a1.jpg").arg(ann.uid),
                                QStringLiteral("Gardens and bikes")));
  run(annProfiles.setDiscoverable(ann.uid, false));

  // Bob reads Ann's profile as the server has it.
  const fb::firestore::DocumentSnapshot read =
      run(bob.firestore->collection("users").document(ann.uid).get(fb::firestore::Source::Server));
  ASSERT_TRUE(read.exists());
  const std::optional<Profile> seen =
      FirestoreProfileRepository::profileFromSnapshot(read, QDateTime::currentDateTimeUtc());
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->displayName, "Ann Lee");
  EXPECT_EQ(seen->photoPath, QStringLiteral("users/%1/avatar/a1.jpg").arg(ann.uid));
  EXPECT_EQ(seen->bio, std::optional<QString>("Gardens and bikes"));
  EXPECT_FALSE(seen->discoverableByContacts);

  // The rules refuse whatever is not one's own or not within the limits.
  struct Refused {
    const char* name;
    // A function and not a running task: the write begins when the loop calls it, so its error
    // belongs to the case being traced.
    std::function<QCoro::Task<void>()> write;
  };
  // Each case breaks one rule and is otherwise acceptable. The lengths are one above the limits of
  // 50 and 160, so they fail at the boundary itself.
  const std::vector<Refused> refused{
      {"another member's name",
       [&] { return bobProfiles.updateProfile(ann.uid, "Mallory", std::nullopt, std::nullopt); }},
      {"another member's discoverability", [&] { return bobProfiles.setDiscoverable(ann.uid, true); }},
      {"a photo outside one's own folder",
       [&] {
         return annProfiles.updateProfile(ann.uid, "Ann",
                                          QStringLiteral("users/%1/avatar/x.jpg").arg(bob.uid), std::nullopt);
       }},
      {"a name of 51 code points",
       [&] { return annProfiles.updateProfile(ann.uid, QString(51, 'a'), std::nullopt, std::nullopt); }},
      {"a bio of 161 code points",
       [&] { return annProfiles.updateProfile(ann.uid, "Ann", std::nullopt, QString(161, 'b')); }},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    const auto error = failureOf<fb::Exception>(r.write());
    ASSERT_TRUE(error);
    // This code is the backend's refusal, so a failure for another reason, such as a lost
    // connection, does not pass as one.
    EXPECT_EQ(error->code(), "permission-denied");
  }
  // A name of 50 astral code points (100 UTF-16 units) is within the limit.
  QString astral;
  for (int i = 0; i < 50; ++i)
    astral += QString::fromUcs4(U"\U0001F33F", 1);
  run(annProfiles.updateProfile(ann.uid, astral, std::nullopt, std::nullopt));
  // Read back from the server, to show that the long name was stored whole and not cut.
  const auto after =
      run(ann.firestore->collection("users").document(ann.uid).get(fb::firestore::Source::Server));
  EXPECT_EQ(
      FirestoreProfileRepository::profileFromSnapshot(after, QDateTime::currentDateTimeUtc())->displayName,
      astral);
}

TEST_F(AccountsIntegration, AnAvatarIsUploadedReplacedAndDeletedWithItsDownloadAddress) {
  Member ann = member("ann", "ann@larkspan.test");
  Member bob = member("bob", "bob@larkspan.test");
  StorageAvatarRepository annAvatars(ann.storage);
  StorageAvatarRepository bobAvatars(bob.storage);

  const QString first = run(annAvatars.upload(ann.uid, "f1", PickedImage{jpegBytes('a'), "image/jpeg"}));
  // The path is built from the member, the given name and the image type: f1 and image/jpeg make
  // f1.jpg in the member's own folder.
  EXPECT_EQ(first, QStringLiteral("users/%1/avatar/f1.jpg").arg(ann.uid));
  const QUrl address(run(bobAvatars.downloadUrl(first)));  // members read avatars
  // A separate manager without sign-in fetches the image, so the download address must work on its
  // own, as it does when an image is loaded for display.
  QNetworkAccessManager reader;
  const fb::http::Response image =
      run(fb::http::send(reader, QNetworkRequest(address), "GET", QByteArray(), 10s));
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(image.body, jpegBytes('a'));

  // Replaced: the new object is written, the old one deleted; deleting it again counts as done.
  const QString second = run(annAvatars.upload(ann.uid, "f2", PickedImage{jpegBytes('b'), "image/jpeg"}));
  run(annAvatars.remove(first));
  run(annAvatars.remove(first));
  EXPECT_FALSE(objectExists(first));
  EXPECT_TRUE(objectExists(second));

  // Nobody writes into another member's folder.
  const auto intruding =
      failureOf<AvatarFailure>(bobAvatars.upload(ann.uid, "f3", PickedImage{jpegBytes('c'), "image/jpeg"}));
  ASSERT_TRUE(intruding);
  // The failure alone is not enough: the object must not have been written either.
  EXPECT_FALSE(objectExists(QStringLiteral("users/%1/avatar/f3.jpg").arg(ann.uid)));
  const auto removing = failureOf<AvatarFailure>(bobAvatars.remove(second));
  ASSERT_TRUE(removing);
  // Still there after Bob's attempt, so the refusal came before anything was deleted.
  EXPECT_TRUE(objectExists(second));
}

TEST_F(AccountsIntegration, DeletingTheAccountNeedsARecentSignInAndThenRemovesEverythingOfIt) {
  Member ann = member("ann", "ann@larkspan.test");
  Member bob = member("bob", "bob@larkspan.test");
  // Both members get the same four things, so what is left of Bob's shows that the deletion keeps
  // to one account.
  for (Member* who : {&ann, &bob}) {
    run(FirestoreProfileRepository(who->firestore).createProfile(who->uid, "Someone", std::nullopt));
    run(StorageAvatarRepository(who->storage)
            .upload(who->uid, "f1", PickedImage{jpegBytes('a'), "image/jpeg"}));
    writeOwnerDocument("users/" + who->uid + "/private/notifications",
                       {{"chat", QJsonObject{{"booleanValue", true}}}});
  }
  // The answers come in a fixed order: account, profile, private settings, avatar. Comparing the
  // whole list shows which of them was left over or lost.
  const auto remains = [&](const Member& who) {
    return std::vector<bool>{accountExists(who.uid), documentExists("users/" + who.uid),
                             documentExists("users/" + who.uid + "/private/notifications"),
                             objectExists("users/" + who.uid + "/avatar/f1.jpg")};
  };
  const std::vector<bool> everything(4, true);
  const std::vector<bool> nothing(4, false);

  // Signed in more than five minutes ago: refused, and nothing goes.
  const qint64 sixMinutesAgo = QDateTime::currentSecsSinceEpoch() - 6 * 60;
  const HttpReply moved = run(
      backend.postJson(accountsUrl("update"),
                       QJsonObject{{"localId", ann.uid}, {"validSince", QString::number(sixMinutesAgo - 60)}},
                       LocalBackend::owner()));
  ASSERT_EQ(moved.status, 200) << moved.body.toStdString();
  // A real token whose times are set back, which saves the test from waiting six minutes.
  const QString oldToken =
      withClaims(run(ann.auth->getIdToken()), {{"auth_time", sixMinutesAgo}, {"iat", sixMinutesAgo}});
  bool signedOut = false;
  FirebaseAccountRepository stale(
      functionsFor(ann.app, [oldToken]() -> QCoro::Task<QString> { co_return oldToken; }),
      [&signedOut]() -> QCoro::Task<void> {
        signedOut = true;
        co_return;
      });
  const auto refused = failureOf<AccountDeletionFailure>(stale.deleteAccount());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code(), AccountDeletionFailureCode::requiresRecentLogin);
  // A refused deletion has to leave the person signed in, so the sign-out passed to the repository
  // must not have run.
  EXPECT_FALSE(signedOut);
  EXPECT_EQ(remains(ann), everything);

  // After signing in again it goes, and only Ann's.
  run(ann.auth->signOut());
  // The new sign-in gives the session a recent time, and the member's own functions use its
  // tokens.
  run(ann.auth->signInWithEmailAndPassword("ann@larkspan.test", "correct-horse"));
  FirebaseAccountRepository fresh(ann.functions, [&signedOut]() -> QCoro::Task<void> {
    signedOut = true;
    co_return;
  });
  run(fresh.deleteAccount());
  // After success the repository ends the session itself, since the account behind it is gone.
  EXPECT_TRUE(signedOut);
  EXPECT_EQ(remains(ann), nothing);
  EXPECT_EQ(remains(bob), everything);
}

// The app's own database handle, on the app's ID tokens: a live read answers from the server and follows a
// change. (A token change made the next token a forced refresh, itself a token change, so the stream
// restarted without end and no snapshot ever came.)
TEST_F(AccountsIntegration, ALiveReadOnTheAppsDatabaseFollowsTheServer) {
  Member ann = member("live-ann", "live@larkspan.test");
  std::vector<fb::firestore::DocumentSnapshot> seen;
  QString failure;
  // Kept in a variable for the length of the test, so the listener is there for both the first
  // answer and the change.
  auto registration = ann.firestore->document("users/" + ann.uid + "/private/account")
                          .addSnapshotListener([&](const fb::firestore::DocumentSnapshot& snapshot,
                                                   const fb::firestore::FirestoreException* error) {
                            // Exactly one of the two is recorded: an error as text for the failure
                            // messages, otherwise the snapshot.
                            if (error)
                              failure = QString::fromUtf8(error->what());
                            else
                              seen.push_back(snapshot);
                          });
  // Handles events in slices of up to 20 ms for at most 15 seconds, then looks once more, so a
  // change that arrives in the last slice still counts.
  const auto waitFor = [](const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 15000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
  };
  // A first snapshot may come from the local cache, so the test goes on only once the newest one
  // is from the server.
  ASSERT_TRUE(waitFor([&] { return !seen.empty() && !seen.back().metadata().isFromCache(); }))
      << failure.toStdString();
  EXPECT_TRUE(seen.back().exists());

  // The write replaces the whole document, so the joining time is given again beside the new
  // field. It is made outside Ann's client, so she can learn of it only through the stream.
  writeOwnerDocument("users/" + ann.uid + "/private/account",
                     {{"joinedAt", QJsonObject{{"timestampValue", "2026-01-01T00:00:00Z"}}},
                      {"note", QJsonObject{{"stringValue", "changed"}}}});
  ASSERT_TRUE(waitFor([&] { return seen.back().get("note").has_value(); })) << failure.toStdString();
  EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
}

}  // namespace
}  // namespace larkspan::testing
