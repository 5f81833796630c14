// The updater against a loopback server: the feed check and its failures, the streamed download with its
// progress, checksum, size and stall rules, and the signature decision before the installer runs.
#include "desktop_updates_test_support.h"
#include "tests/unit/desktop_updates/support/loopback_file_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace larkspan {
namespace {

using Code = DesktopUpdateFailure::Code;

// Gives the preset answer for whatever path it is asked about and records that path, so a test can
// show that the check took place once and on the right file.
class FakeVerifier final : public InstallerVerifier {
 public:
  InstallerSignature answer;
  QStringList asked;
  InstallerSignature verify(const QString& path) override {
    asked << path;
    return answer;
  }
};

// Member order matters: the updater's initialiser calls server.port() and services(), which use
// the server, folder and verifier declared above it. The service callbacks hold a pointer to this
// fixture, so it must stay where it is and outlive every updater made from it.
struct UpdaterFixture {
  testing::LoopbackFileServer server;
  QTemporaryDir temp;
  std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>();
  QList<QPair<QString, QStringList>> started;
  bool startSucceeds = true;
  // Each call returns a separate set, so a test can tighten a limit and pass the set to make
  // without changing the fixture's own updater. All sets still share the folder, the verifier and
  // the started list.
  DesktopUpdater::Services services() {
    DesktopUpdater::Services s;
    s.temporaryFolder = [this] { return temp.path(); };
    s.startDetached = [this](const QString& program, const QStringList& arguments) {
      started.append({program, arguments});
      return startSucceeds;
    };
    s.verifier = verifier;
    return s;
  }
  DesktopUpdater updater{testing::testFeed(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port()))),
                         services()};
  DesktopUpdater make(DesktopUpdater::Services s) { return DesktopUpdater(updater.config(), std::move(s)); }

  static QString feedPath() { return QStringLiteral("/larkspan-h7w2k-downloads/windows/latest.json"); }
  static QString installerPath() { return QStringLiteral("/larkspan-h7w2k-downloads/windows/setup.exe"); }
  // The checksum is computed from the bytes passed in. Passing other bytes than the server sends
  // is how a test produces a mismatch.
  DesktopRelease release(const QByteArray& body) const {
    return DesktopRelease{
        QStringLiteral("1.0.14"), 14, server.url(installerPath()),
        QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex())};
  }
  // Hidden files are listed too, so a leftover partial download with a leading dot would be
  // noticed.
  QStringList tempFiles() const { return QDir(temp.path()).entryList(QDir::Files | QDir::Hidden); }
  // The build fills both %1 markers, so 14 also gives version 1.0.14. The checksum of 64 letters a
  // only has to satisfy the format, as a check downloads no installer.
  QByteArray feedBody(int build) const {
    return QStringLiteral(R"({"version":"1.0.%1","build":%1,"url":"%2","sha256":"%3"})")
        .arg(build)
        .arg(server.url(installerPath()).toString(), QString(64, u'a'))
        .toUtf8();
  }
};

// Taking the task as auto lets one helper serve check, download and install, whose results differ
// and are dropped here. An exception of another type passes through and fails the test.
std::optional<Code> failureCode(auto task) {
  try {
    testing::runToEnd(std::move(task));
    return std::nullopt;
  } catch (const DesktopUpdateFailure& failure) {
    return failure.code();
  }
}

TEST(DesktopUpdaterCheck, OffersOnlyANewerBuildAndAsksPastCaches) {
  UpdaterFixture f;
  f.server.route(f.feedPath(), {200, "application/json", f.feedBody(14)});
  const auto release = testing::runToEnd(f.updater.check());
  ASSERT_TRUE(release);
  EXPECT_EQ(release->build, 14);
  EXPECT_EQ(release->version, QStringLiteral("1.0.14"));
  // Header names ignore case, so the request is lowered before the search.
  EXPECT_TRUE(f.server.lastHeaders(f.feedPath()).toLower().contains("cache-control: no-cache"));

  // Build 13 is a well-formed feed, so an empty result here comes from the comparison of builds
  // and not from the reader.
  f.server.route(f.feedPath(), {200, "application/json", f.feedBody(13)});
  EXPECT_FALSE(testing::runToEnd(f.updater.check()));
  // A feed that breaks the format is no offer, not a failure.
  f.server.route(f.feedPath(), {200, "application/json", R"({"version":"x","build":"14"})"});
  EXPECT_FALSE(testing::runToEnd(f.updater.check()));
}

// The status is judged before the body: a 500 with a perfectly good feed still counts as
// unavailable. A 200 whose body is not JSON or not UTF-8 is unreadable, which differs from valid
// JSON with wrong fields, where the check simply offers nothing.
TEST(DesktopUpdaterCheck, AnythingButAReadable200Fails) {
  UpdaterFixture f;
  struct Case {
    const char* name;
    testing::FileRoute route;
    Code code;
  } cases[] = {
      {"404", {404, "application/json", "{}"}, Code::feedUnavailable},
      {"500 with a valid feed body", {500, "application/json", f.feedBody(14)}, Code::feedUnavailable},
      {"not JSON", {200, "application/json", "<html>"}, Code::feedUnreadable},
      {"not UTF-8", {200, "application/json", "{\"version\":\"\xff\"}"}, Code::feedUnreadable},
  };
  for (auto& c : cases) {
    f.server.route(f.feedPath(), c.route);
    EXPECT_EQ(failureCode(f.updater.check()), c.code) << c.name;
  }
  // Nothing is expected to listen on port 1, so the connection itself fails and gets the same code
  // as a bad status.
  DesktopUpdater unreachable(testing::testFeed(QUrl(QStringLiteral("http://127.0.0.1:1"))), f.services());
  EXPECT_EQ(failureCode(unreachable.check()), Code::feedUnavailable);
}

TEST(DesktopUpdaterDownload, SavesTheVerifiedInstallerUnderItsBuildWithProgress) {
  UpdaterFixture f;
  // At 3145745 bytes the body is too big to arrive in one piece and does not end on a round block
  // size, so a lost last piece would show.
  const QByteArray body(3 * 1024 * 1024 + 17, 'x');
  f.server.route(f.installerPath(), {200, "application/octet-stream", body});
  QList<double> progress;
  const QString file =
      testing::runToEnd(f.updater.download(f.release(body), [&](double p) { progress << p; }));
  EXPECT_EQ(file,
            QDir::toNativeSeparators(QDir(f.temp.path()).filePath(QStringLiteral("Larkspan-Setup-14.exe"))));
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), body);
  // Only the final name may remain, with no partial file beside it.
  EXPECT_EQ(f.tempFiles(), QStringList{QStringLiteral("Larkspan-Setup-14.exe")});
  ASSERT_GE(progress.size(), 2);
  EXPECT_EQ(progress.front(), 0.0);
  EXPECT_EQ(progress.back(), 1.0);
  // Progress may repeat a value but must not go backwards.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

// Without an announced length there is no total to divide by, so the callback is not called even
// for 0 or 1. The download itself must still be complete.
TEST(DesktopUpdaterDownload, WithoutALengthThereIsNoProgress) {
  UpdaterFixture f;
  const QByteArray body(1024 * 1024, 'y');
  testing::FileRoute route{200, "application/octet-stream", body};
  route.sendLength = false;
  f.server.route(f.installerPath(), route);
  int calls = 0;
  const QString file = testing::runToEnd(f.updater.download(f.release(body), [&](double) { ++calls; }));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(QFile(file).size(), body.size());
}

TEST(DesktopUpdaterDownload, FailuresLeaveNoFileAndKeepAnOlderOne) {
  UpdaterFixture f;
  const QByteArray body(512 * 1024, 'z');
  // An installer of that name from before stays as it was whatever goes wrong.
  {
    QFile old(QDir(f.temp.path()).filePath(QStringLiteral("Larkspan-Setup-14.exe")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  // The cap is 102400 bytes against a body of 524288, so this updater must refuse it whether the
  // size is announced or only found while reading.
  DesktopUpdater::Services limited = f.services();
  limited.maxInstallerBytes = 100 * 1024;
  DesktopUpdater small = f.make(limited);
  // A short stall time keeps the silent cases quick.
  DesktopUpdater::Services impatient = f.services();
  impatient.stallTimeout = std::chrono::milliseconds(300);
  DesktopUpdater quick = f.make(impatient);

  testing::FileRoute stalled{200, "application/octet-stream", body};
  stalled.stallAfter = 1000;
  // With no length to judge beforehand, the cap has to be applied to the bytes as they arrive.
  testing::FileRoute unannouncedLarge{200, "application/octet-stream", body};
  unannouncedLarge.sendLength = false;
  // The server promises 524298 bytes, sends 524288 and falls silent. The client keeps waiting for
  // the last ten, so the expected failure is a stall.
  testing::FileRoute shortBody{200, "application/octet-stream", body};
  shortBody.announcedLength = body.size() + 10;
  shortBody.stallAfter = body.size();
  // Each case names its updater because the limits differ. The 403 case carries the checksum of
  // the very body it gets, so only the status can make it fail.
  struct Case {
    const char* name;
    testing::FileRoute route;
    DesktopUpdater* updater;
    DesktopRelease release;
    Code code;
  } cases[] = {
      {"checksum mismatch",
       {200, "application/octet-stream", body},
       &f.updater,
       f.release("other"),
       Code::checksum},
      {"403", {403, "text/plain", "no"}, &f.updater, f.release("no"), Code::http},
      {"announced over the cap",
       {200, "application/octet-stream", body},
       &small,
       f.release(body),
       Code::tooLarge},
      {"body over the cap", unannouncedLarge, &small, f.release(body), Code::tooLarge},
      {"stalled", stalled, &quick, f.release(body), Code::stalled},
      {"ends before its length", shortBody, &quick, f.release(body), Code::stalled},
  };
  for (auto& c : cases) {
    f.server.route(f.installerPath(), c.route);
    EXPECT_EQ(failureCode(c.updater->download(c.release, {})), c.code) << c.name;
    // An exact list catches both a partial file left behind and the loss of the old installer,
    // whose content is compared next.
    EXPECT_EQ(f.tempFiles(), QStringList{QStringLiteral("Larkspan-Setup-14.exe")}) << c.name;
    QFile old(QDir(f.temp.path()).filePath(QStringLiteral("Larkspan-Setup-14.exe")));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old") << c.name;
  }
}

// The size can show in two ways, and each gets its own route: from the announced length before any
// body arrives, or by counting bytes when no length is given. The second route sends one byte over
// the cap and then stalls, so waiting for the end of the body would run into the time-out.
TEST(DesktopUpdaterCheck, AFeedOverItsCapIsGivenUpAtOnce) {
  UpdaterFixture f;
  testing::FileRoute announced{200, "application/json", QByteArray(1024 * 1024, ' ')};
  announced.stallAfter = 0;  // the length alone must end it: the body never comes
  testing::FileRoute unannounced{200, "application/json", QByteArray(1024 * 1024, ' ')};
  unannounced.sendLength = false;
  unannounced.stallAfter = DesktopUpdater::kMaxFeedBytes + 1;  // more than the cap, then nothing
  for (const auto& [name, route] : {std::pair{"announced", announced}, std::pair{"read", unannounced}}) {
    f.server.route(f.feedPath(), route);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureCode(f.updater.check()), Code::feedUnreadable) << name;
    EXPECT_LT(clock.elapsed(), 5000) << name << ": not the 30-second time-out";
  }
}

// The stall timer starts again with each byte, so a slow enough sender could hold a download open:
// the remaining 64536 bytes at 20 a second would take about 54 minutes. The minimum rate is the
// rule that ends it.
TEST(DesktopUpdaterDownload, ATrickleBelowTheMinimumRateEndsTheDownload) {
  UpdaterFixture f;
  const QByteArray body(64 * 1024, 'z');
  // One byte every 50 ms never lets the 1-second stall timer fire, but brings 20 bytes a second.
  testing::FileRoute trickle{200, "application/octet-stream", body};
  trickle.stallAfter = 1000;
  trickle.trickleEveryMs = 50;
  f.server.route(f.installerPath(), trickle);
  DesktopUpdater::Services services = f.services();
  services.stallTimeout = std::chrono::milliseconds(1000);
  // At 1000 bytes a second a 400 ms window needs about 400 bytes, while the trickle brings about
  // 8.
  services.minimumBytesPerSecond = 1000;
  services.rateWindow = std::chrono::milliseconds(400);
  DesktopUpdater slow = f.make(services);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(failureCode(slow.download(f.release(body), {})), Code::stalled);
  EXPECT_LT(clock.elapsed(), 3000);
  EXPECT_TRUE(f.tempFiles().isEmpty());
}

TEST(DesktopUpdaterDownload, ACancelEndsTheDownloadAtOnceAndLeavesNoFile) {
  UpdaterFixture f;
  const QByteArray body(64 * 1024, 'z');
  testing::FileRoute stalled{200, "application/octet-stream", body};
  stalled.stallAfter = 1000;  // then silence: only the cancel can end it before the stall timer
  f.server.route(f.installerPath(), stalled);
  double seen = -1;
  // The task starts running when download is called, before anything waits for it, which lets the
  // test watch the progress first. It is kept in a variable so that its failure can be collected
  // after the cancel.
  QCoro::Task<QString> download =
      f.updater.download(f.release(body), [&](double fraction) { seen = fraction; });
  // A first report of 0.0 does not satisfy this. Only received data does, about 0.015 for 1000 of
  // 65536 bytes, so the cancel is sure to meet a transfer in progress.
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen > 0; }, 5000)) << "the first bytes arrive";
  QElapsedTimer clock;
  clock.start();
  f.updater.cancelDownload();
  EXPECT_EQ(failureCode(std::move(download)), Code::cancelled);
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_TRUE(f.tempFiles().isEmpty());
  f.updater.cancelDownload();  // none runs: nothing happens
}

// The folder starts empty, so this shows that a mismatch creates nothing, where the earlier test
// shows that it replaces nothing. The text is compared as well as the failure type.
TEST(DesktopUpdaterDownload, AMismatchWritesNoFile) {
  UpdaterFixture f;
  f.server.route(f.installerPath(), {200, "application/octet-stream", QByteArray(4096, 'q')});
  try {
    testing::runToEnd(f.updater.download(f.release("something else"), {}));
    ADD_FAILURE() << "the download succeeded";
  } catch (const DesktopUpdateFailure& failure) {
    EXPECT_EQ(failure.message(), QStringLiteral("The update did not match its checksum."));
  }
  EXPECT_TRUE(f.tempFiles().isEmpty());
}

// Two conditions must both hold: the signature is valid, and the signer's name equals the
// publisher's in full. The second case has the right name without a valid signature, and the
// fourth has a valid signature with a longer name.
TEST(DesktopUpdaterInstall, RunsOnlyAnInstallerSignedByThePublisher) {
  struct Case {
    const char* name;
    InstallerSignature signature;
    bool runs;
  } cases[] = {
      {"unsigned", {false, {}}, false},
      {"an untrusted signature naming the publisher", {false, QStringLiteral("Brightholm")}, false},
      {"another signer", {true, QStringLiteral("Someone Else")}, false},
      {"a signer whose name only contains the publisher's", {true, QStringLiteral("Brightholm Ltd")}, false},
      {"the publisher", {true, QStringLiteral("Brightholm")}, true},
  };
  for (const Case& c : cases) {
    UpdaterFixture f;
    f.verifier->answer = c.signature;
    // No file is written at this path. The verifier and the starter are both fakes, so the path
    // alone is enough.
    const QString file = f.updater.installerFile(14);
    const auto failure = failureCode(f.updater.install(file));
    EXPECT_EQ(failure.has_value(), !c.runs) << c.name;
    // The verifier must have been asked exactly once, about the same file that would be started.
    EXPECT_EQ(f.verifier->asked, QStringList{file}) << c.name;
    if (c.runs) {
      ASSERT_EQ(f.started.size(), 1) << c.name;
      EXPECT_EQ(f.started[0].first, file);
      // The whole argument list is compared, order included, so adding or moving a switch means
      // changing this line as well.
      EXPECT_EQ(f.started[0].second,
                (QStringList{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/UPDATE"}));
    } else {
      EXPECT_EQ(failure, Code::untrusted) << c.name;
      EXPECT_TRUE(f.started.isEmpty()) << c.name;
    }
  }
}

// The signature passes here, so the failure can only come from the start callback returning false.
TEST(DesktopUpdaterInstall, AnInstallerThatDoesNotStartFails) {
  UpdaterFixture f;
  f.verifier->answer = {true, QStringLiteral("Brightholm")};
  f.startSucceeds = false;
  EXPECT_EQ(failureCode(f.updater.install(f.updater.installerFile(14))), Code::notStarted);
}

#ifndef Q_OS_WIN
// Built only where Windows signature checks are missing. The path names a real program on such
// systems, so the refusal does not depend on a file being absent.
TEST(DesktopUpdaterInstall, WithoutAuthenticodeNothingIsTrusted) {
  EXPECT_FALSE(installerMayRun(systemInstallerVerifier()->verify(QStringLiteral("/bin/sh")),
                               QStringLiteral("Brightholm")));
}
#endif

}  // namespace
}  // namespace larkspan
