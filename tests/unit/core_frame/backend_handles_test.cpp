// The backend handles of the provider container: initialisation of the default app, the functions region in
// both address forms, the project id, the ID-token source, and telemetry that records nothing.

#include "core/config/app_domains.h"
#include "core/firebase/firebase_providers.h"
#include "core/firebase/firestore_cache.h"
#include "core/telemetry/firebase_telemetry.h"
#include "platform/base/fake_scheduler.h"
#include "platform/firebase/auth/auth.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "platform/firebase/storage/storage.h"
#include "platform/plugins/secure_key_storage_memory.h"
#include "platform/state/state.h"
#include "tests/unit/firebase/support/fb_test_support.h"
#include "tests/unit/firebase/support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTemporaryDir>

namespace larkspan::testing {
namespace {

// Fixture tests fill an app registry with one fixed set of options, hand it to a provider
// container through overrides, and read backend providers from that container. What the providers
// return is compared with the options that went in: region, address, project id, bucket and token
// source. One test also sends a call to a loopback server, because the emulator address form shows
// fully only in a request. The telemetry test builds its own container and registry and needs none
// of the fixture. In both, the default app has to be initialised before something that depends on
// it is read.
fb::AppOptions productionOptions() {
  fb::AppOptions options = testOptions();
  options.projectId = "larkspan-h7w2k";
  options.storageBucket = "larkspan-h7w2k.appspot.com";
  return options;
}

class BackendHandles : public ::testing::Test {
 protected:
  // Puts a new registry into `registry` on each call, so a test can build a hosted and then an
  // emulated container, each with its own default app. The app is initialised before the container
  // exists because the overridden registry provider hands out the registry as it stands. Session
  // storage is overridden with the in-memory kind.
  std::unique_ptr<state::ProviderContainer> containerFor(fb::ServiceEndpoints endpoints) {
    registry = std::make_shared<fb::AppRegistry>();
    initializeFirebaseBackend(*registry, productionOptions(), endpoints);
    return std::make_unique<state::ProviderContainer>(
        std::make_shared<base::FakeScheduler>(),
        std::vector<state::Override>{
            appRegistryProvider.overrideWithValue(registry),
            sessionStorageProvider.overrideWithValue(std::make_shared<plugins::MemorySecureKeyStorage>())});
  }

  std::shared_ptr<fb::AppRegistry> registry;
};

TEST_F(BackendHandles, TheDefaultAppIsInitialisedOnceWithTheSameOptions) {
  fb::AppRegistry apps;
  const auto app = initializeFirebaseBackend(apps, productionOptions());
  EXPECT_EQ(app->name(), "[DEFAULT]");
  // Repeating the call with equal options returns the very same app pointer and does not throw.
  EXPECT_EQ(initializeFirebaseBackend(apps, productionOptions()), app);

  fb::AppOptions other = productionOptions();
  other.storageBucket = "elsewhere.appspot.com";
  try {
    // Only the bucket differs, and that is enough for the call to be refused; reaching the next
    // line means nothing was thrown.
    initializeFirebaseBackend(apps, other);
    ADD_FAILURE();
  } catch (const fb::Exception& error) {
    EXPECT_EQ(error.code(), "duplicate-app");
  }
  // The refused call must leave the registered options as they were.
  EXPECT_EQ(apps.app()->options(), productionOptions());
}

TEST_F(BackendHandles, CallableFunctionsGoToTheAppsRegionInEitherAddressForm) {
  auto hosted = containerFor({});
  const auto functions = hosted->read(firebaseFunctionsProvider);
  EXPECT_EQ(functions->region(), "australia-southeast1");
  // Hosted form: region and project id are joined by a hyphen into the first host label, and the
  // function name is the path. The emulator form checked below moves both into the path instead.
  EXPECT_EQ(functions->endpoint("ping").toString(),
            "https://australia-southeast1-larkspan-h7w2k." + AppDomains::functionsDomain() + "/ping");
  // The two providers differ in region, so swapping one for the other sends calls to another
  // address.
  EXPECT_EQ(hosted->read(windowsFunctionsProvider)->region(), "us-central1");
  EXPECT_EQ(hosted->read(firebaseFunctionsProvider), functions);  // kept alive, made once

  LoopbackHttpServer server;
  // Queued before the call, since `run` returns only once the reply has been handled. The outer
  // "result" key is stripped, leaving the inner object.
  server.enqueue(ScriptedReply::json(200, R"({"result":{"pong":true}})"));
  auto emulated = containerFor({.functionsEmulatorHost = server.hostAndPort()});
  const QJsonValue result = run(emulated->read(firebaseFunctionsProvider)->httpsCallable("ping").call());
  EXPECT_EQ(result, QJsonValue(QJsonObject{{"pong", true}}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/larkspan-h7w2k/australia-southeast1/ping");
  EXPECT_TRUE(server.requests()[0].header("Authorization").isEmpty());  // nobody signed in
}

TEST_F(BackendHandles, TheTokenSourceFollowsTheAppsAuthentication) {
  auto container = containerFor({});
  const auto app = container->read(firebaseAppProvider);
  // Taken before an authentication instance exists and called again once there is one, so the same
  // function has to cope with both states. Having no token is an empty string, not a failure.
  const IdTokenFunction tokens = appIdTokenSource(app);
  EXPECT_EQ(run(tokens()), "");  // no authentication instance yet

  const auto auth = container->read(firebaseAuthProvider);
  EXPECT_EQ(app->idTokenSource(), auth.get());
  EXPECT_EQ(run(tokens()), "");  // signed out
  EXPECT_EQ(container->read(firebaseStorageProvider)->bucket(), "larkspan-h7w2k.appspot.com");
}

TEST_F(BackendHandles, TheProjectIdComesFromTheDocumentDatabase) {
  QTemporaryDir home;
  // Set before the container is built, so that a lookup of the XDG data directory from here on
  // lands in the temporary folder.
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  auto container = containerFor({.firestoreEmulatorHost = "127.0.0.1:1"});
  EXPECT_EQ(container->read(firebaseProjectIdProvider), "larkspan-h7w2k");
  EXPECT_TRUE(container->read(firebaseFirestoreProvider)->settings().persistenceEnabled);

  fb::firestore::Settings off;
  off.persistenceEnabled = false;
  off.host = "example:1";
  // Persistence is switched on even though the settings passed in turn it off, while the host is
  // carried through.
  const fb::firestore::Settings on = configureFirestoreCache(off);
  EXPECT_TRUE(on.persistenceEnabled);
  EXPECT_EQ(on.host, "example:1");
}

class CountingReporter final : public CrashReporter {
 public:
  // Keeps the reason and marks fatal errors with a suffix: "why" stays "why" when not fatal and
  // becomes "why fatal" otherwise.
  QCoro::Task<void> recordError(std::exception_ptr, QString, QString reason, bool fatal) override {
    reasons.append(reason + (fatal ? " fatal" : ""));
    co_return;
  }
  QStringList reasons;
};

TEST(Telemetry, NothingIsRecordedOnThisBuildAndNothingFails) {
  state::ProviderContainer container(std::make_shared<base::FakeScheduler>());
  EXPECT_TRUE(std::dynamic_pointer_cast<NoopTelemetry>(container.read(telemetryProvider)));

  fb::AppRegistry apps;
  initializeFirebaseBackend(apps, productionOptions());
  // Needs the default app in the registry first; with the empty registry further down the same
  // call throws.
  const auto telemetry = FirebaseTelemetry::initialize(apps);
  EXPECT_FALSE(telemetry->hasCrashReporter());
  EXPECT_FALSE(telemetry->hasAnalytics());
  EXPECT_FALSE(telemetry->installCrashHandlers());
  EXPECT_NO_THROW(
      run(telemetry->recordError(std::make_exception_ptr(std::runtime_error("x")), "stack", "why")));
  EXPECT_NO_THROW(run(telemetry->logEvent("invite_shared", {{"circle", "c1"}})));

  EXPECT_THROW(FirebaseTelemetry::initialize(fb::AppRegistry()), fb::Exception);

  auto reporter = std::make_shared<CountingReporter>();
  // A reporter without analytics is accepted. The recorded entry has no suffix, so `recordError`
  // without a fourth argument counts as not fatal.
  FirebaseTelemetry withReporter(reporter, nullptr);
  run(withReporter.recordError(std::make_exception_ptr(std::runtime_error("x")), "stack", "why"));
  EXPECT_EQ(reporter->reasons, QStringList{"why"});
}

}  // namespace
}  // namespace larkspan::testing
