// The recorder: on this desktop it says why nothing records and "Cancel" leads to the circle's chat; with a
// camera session (a double), the controls follow recording and sending.
#include "features/chat/presentation/recorder_screen.h"
#include "features/chat/data/camera_capture_service.h"
#include "features/chat/domain/capture_failure.h"
#include "features/chat/domain/media_providers.h"
#include "features/chat/presentation/recorder_shutter.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/router/router.h"
#include "platform/state/provider_container.h"
#include "tests/support/latch.h"
#include "tests/ui/theme/theme_test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace larkspan {
namespace {

using testing::Latch;

// Drives the recorder screen through a real router and a provider container, and checks what its
// controls show. One test plugs in CameraCaptureService, the others a FakeCapture whose session
// the test also holds, so it can move the clock and announce the change with tell(). A shutter
// press reaches the session, the session tells its listeners, and the test reads the controls
// afterwards. Coroutines, provider updates and page changes may finish on later events, so
// settle() gives the event loop twenty passes of up to 5 ms before anything is read.
void settle() {
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Does its work in memory: the operations finish without suspending, and start(), stop() and
// toggleFlash() change their flag before calling tell(), so a listener that rereads the session
// sees the new state.
class FakeSession final : public CaptureSession {
 public:
  bool recording() const override { return recordingNow; }
  bool flashOn() const override { return light; }
  std::chrono::milliseconds elapsed() const override { return at; }
  // With the default of two cameras this is true, which is why the flip button can be enabled
  // before recording; set to 1 it would be false.
  bool canFlip() const override { return cameras > 1; }
  QWidget* preview() override { return nullptr; }
  QCoro::Task<void> start() override {
    recordingNow = true;
    tell();
    co_return;
  }
  QCoro::Task<std::optional<MediaDraft>> stop() override {
    recordingNow = false;
    tell();
    co_return MediaDraft{.media = PendingMedia{.mediaId = "clip", .kind = MediaKind::video}};
  }
  QCoro::Task<void> cancel() override { co_return; }
  QCoro::Task<void> flip() override { co_return; }
  QCoro::Task<void> toggleFlash() override {
    light = !light;
    tell();
    co_return;
  }
  QCoro::Task<void> dispose() override {
    disposed = true;
    co_return;
  }
  // Hands out the same id each time, and removeListener() ignores the id and empties the list, so
  // the double suits one listener at a time.
  int addListener(Listener listener) override {
    listeners.push_back(std::move(listener));
    return 1;
  }
  void removeListener(int) override { listeners.clear(); }
  void tell() {
    // Iterates over a copy, because a listener may add or remove listeners while it runs, which
    // would invalidate iterators into the member vector.
    for (auto& l : std::vector<Listener>(listeners))
      l();
  }

  bool recordingNow = false;
  bool light = false;
  bool disposed = false;
  int cameras = 2;
  std::chrono::milliseconds at{0};
  std::vector<Listener> listeners;
};

class FakeCapture final : public CaptureService {
 public:
  bool supported() const override { return true; }
  // Gives out the session held in the field rather than a new one, so that what a test sets on
  // capture->session is what the screen reads.
  QCoro::Task<std::shared_ptr<CaptureSession>> open() override {
    co_return std::shared_ptr<CaptureSession>(session);
  }
  std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
};

// Builds the two routes the screen moves between and starts on the recorder for circle c1. The
// route keeps a reference to the container, so the container must outlive the router; the tests
// declare it first for that reason. The send callback is copied into the route.
std::unique_ptr<router::Router> routerFor(state::ProviderContainer& container, RecorderScreen::Send send) {
  router::RouterConfig config;
  config.routes.push_back(router::Route{
      "/circles/:circleId/record", QString(), [&container, send](const router::RouteState& state) {
        return std::make_unique<RecorderScreen>(container, state.pathParameters.value("circleId"), send,
                                                [](const QString& id) { return "/circles/" + id + "/chat"; });
      }});
  config.routes.push_back(router::Route{"/circles/:circleId/chat", QString(), [](const router::RouteState&) {
                                          return std::make_unique<QLabel>("chat");
                                        }});
  config.initialLocation = QStringLiteral("/circles/c1/record");
  return std::make_unique<router::Router>(std::move(config));
}

TEST(RecorderScreen, ThisDesktopCannotRecordAndCancelLeadsToTheChat) {
  const AppThemePtr theme = testing::useAppTheme();
  state::ProviderContainer container(
      nullptr, {captureServiceProvider.overrideWithValue(std::make_shared<CameraCaptureService>()),
                connectionUidProvider.overrideWithValue(QStringLiteral("u1"))});
  // The send callback is empty here, as nothing can be recorded and so nothing reaches it.
  auto router = routerFor(container, {});
  router->view()->resize(420, 760);
  router->view()->show();
  settle();
  auto* screen = qobject_cast<RecorderScreen*>(router->currentPage());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->errorText(), "This device cannot record video.");
  EXPECT_TRUE(screen->cancelButton()->isEnabled());
  EXPECT_FALSE(screen->flipButton()->isEnabled());
  EXPECT_TRUE(screen->timerPill()->isHidden());
  EXPECT_FALSE(screen->shutter()->isEnabled());
  EXPECT_EQ(screen->shutter()->accessibleName(), "Start recording");
  EXPECT_FALSE(screen->flashButton()->isEnabled());
  EXPECT_EQ(screen->flashButton()->toolTip(), "Turn the light on");
  EXPECT_EQ(screen->progressText(), "0%");
  const auto labels = screen->findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
    return l->text() == QStringLiteral("Max 3 minutes · saved to the circle gallery");
  }));
  // Taken before Cancel is clicked, since the click replaces the page. The macro must expand to a
  // string literal, and the folder must already exist because saving a pixmap does not create it.
  ASSERT_TRUE(router->view()->grab().save(
      QDir(QStringLiteral(LARKSPAN_CHAT_MEDIA_SHOT_DIR)).filePath("recorder_desktop.png")));

  QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(router->location(), "/circles/c1/chat");
}

TEST(RecorderScreen, WithASessionTheControlsFollowRecordingAndSending) {
  const AppThemePtr theme = testing::useAppTheme();
  auto capture = std::make_shared<FakeCapture>();
  std::optional<QString> member = QStringLiteral("u1");
  state::ProviderContainer container(nullptr, {captureServiceProvider.overrideWithValue(capture),
                                               connectionUidProvider.overrideWithValue(member)});
  std::vector<std::vector<MediaDraft>> sent;
  bool holdSend = true;
  Latch release;
  release.hold();
  RecorderScreen::Send send = [&](std::vector<MediaDraft> drafts) -> QCoro::Task<std::optional<QString>> {
    // Recorded before the wait, so the test can inspect the draft while the send is still pending.
    // The drafts parameter is taken by value and therefore lives in the coroutine frame across the
    // suspension.
    sent.push_back(drafts);
    if (holdSend)
      co_await release.wait();
    co_return std::optional<QString>();
  };
  auto router = routerFor(container, send);
  router->view()->show();
  settle();
  auto* screen = qobject_cast<RecorderScreen*>(router->currentPage());
  ASSERT_NE(screen, nullptr);
  EXPECT_FALSE(screen->errorText());
  EXPECT_TRUE(screen->shutter()->isEnabled());
  EXPECT_TRUE(screen->flipButton()->isEnabled());

  screen->pressShutter();
  settle();
  EXPECT_EQ(screen->shutter()->accessibleName(), "Stop recording");
  EXPECT_FALSE(screen->flipButton()->isEnabled());
  EXPECT_FALSE(screen->timerPill()->isHidden());
  // Changing the field notifies nobody; tell() does. There is no settle() before the checks, so
  // the texts must be right as soon as tell() returns: 90 s of the 180 s limit is 50%, written as
  // 1:30.
  capture->session->at = std::chrono::seconds(90);
  capture->session->tell();
  EXPECT_EQ(screen->progressText(), "50%");
  EXPECT_TRUE(screen->timerPill()->text().endsWith("1:30"));

  screen->pressShutter();  // stop and send; the send is held
  settle();
  EXPECT_TRUE(screen->sending());
  // The list type is spelled out because the four pointers have different static types and would
  // not deduce to one. The class name in the message tells which control failed.
  for (QWidget* control : std::initializer_list<QWidget*>{screen->cancelButton(), screen->flipButton(),
                                                          screen->flashButton(), screen->shutter()})
    EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
  // An assertion that ends the test, as the next line indexes into the vector. The id "clip" comes
  // from FakeSession::stop(), which shows that the draft passed through unchanged.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][0].media.mediaId, "clip");
  // Lets the held send finish with an empty result, on which the screen goes to the chat. Leaving
  // must also dispose the session. The screen pointer is not used from here on, because its page
  // has been replaced.
  release.open();
  settle();
  EXPECT_EQ(router->location(), "/circles/c1/chat");
  EXPECT_TRUE(capture->session->disposed);
}

TEST(RecorderScreen, WithoutAMemberTheShutterStaysDisabled) {
  const AppThemePtr theme = testing::useAppTheme();
  auto capture = std::make_shared<FakeCapture>();
  state::ProviderContainer container(nullptr, {captureServiceProvider.overrideWithValue(capture),
                                               connectionUidProvider.overrideWithValue(std::nullopt)});
  auto router = routerFor(container, {});
  router->view()->show();
  settle();
  auto* screen = qobject_cast<RecorderScreen*>(router->currentPage());
  ASSERT_NE(screen, nullptr);
  // The enabled flash button shows that the session did open, so the disabled shutter comes from
  // the absent member id and not from a lack of camera.
  EXPECT_FALSE(screen->shutter()->isEnabled());
  EXPECT_TRUE(screen->flashButton()->isEnabled());
}

// A recording that stops with nowhere to send it is kept on the screen with its error, never taken as sent.
TEST(RecorderScreen, ARecordingWithNowhereToGoIsNotReportedAsSent) {
  const AppThemePtr theme = testing::useAppTheme();
  auto capture = std::make_shared<FakeCapture>();
  state::ProviderContainer container(nullptr,
                                     {captureServiceProvider.overrideWithValue(capture),
                                      connectionUidProvider.overrideWithValue(QStringLiteral("u1"))});
  // The empty send callback is the condition under test: the session records and stops normally,
  // but the draft has no receiver.
  auto router = routerFor(container, {});
  router->view()->show();
  settle();
  auto* screen = qobject_cast<RecorderScreen*>(router->currentPage());
  ASSERT_NE(screen, nullptr);
  screen->pressShutter();
  settle();
  // This press stops rather than starts, because the first one, once settled, has left the session
  // recording.
  screen->pressShutter();
  settle();
  EXPECT_EQ(screen->errorText(), "That recording could not be saved.");
  EXPECT_EQ(router->location(), "/circles/c1/record");
  EXPECT_FALSE(screen->sending());
}

}  // namespace
}  // namespace larkspan
