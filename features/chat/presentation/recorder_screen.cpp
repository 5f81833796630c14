/*
 * Runs one camera session from opening to sending. The constructor lays out the controls and
 * starts open(), keep() stores the opened session and listens to it, and refresh() turns the
 * current state into what the widgets show. A shutter press starts a recording or stops and sends
 * it, and a send without an error leaves for the chat. The coroutines hold the screen by QPointer
 * and check it again after waiting, because the widget can be destroyed meanwhile. A stored
 * session is given up through takeSession(), so it is disposed once.
 */
#include "features/chat/presentation/recorder_screen.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "features/chat/domain/capture_failure.h"
#include "features/chat/domain/media_providers.h"
#include "features/chat/presentation/recorder_shutter.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/router/router.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace larkspan {

namespace {

// The cast to double keeps the division from truncating: 45,000 ms of 180,000 ms gives 0.25. A
// recording that runs a little past the limit stays at 1.
double fractionOf(std::chrono::milliseconds elapsed) {
  return std::clamp(static_cast<double>(elapsed.count()) / RecorderScreen::kLongest.count(), 0.0, 1.0);
}

QString unsaved() {
  return QStringLiteral("That recording could not be saved.");
}

QString cannotOpen() {
  return QStringLiteral("The camera could not be opened.");
}

}  // namespace

RecorderScreen::RecorderScreen(state::ProviderContainer& container, QString circleId, Send send,
                               ChatLocation chat, QWidget* parent)
    : ConsumerWidget(container, parent),
      circleId_(std::move(circleId)),
      send_(std::move(send)),
      chat_(std::move(chat)) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const auto theme = AppTheme::of(this);
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  const int pad = qRound(tokens.spaceLg);
  column->setContentsMargins(pad, pad, pad, pad);
  column->setSpacing(qRound(tokens.spaceMd));

  auto* bar = new QHBoxLayout;
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  setButtonKind(cancel_, ButtonKind::Text);
  timer_ = new QLabel(this);
  timer_->setAlignment(Qt::AlignCenter);
  applyTextStyle(timer_, theme->textTheme.labelLarge.withColor(tokens.textPrimary));
  flip_ = new QPushButton(QStringLiteral("Flip"), this);
  setButtonKind(flip_, ButtonKind::Text);
  bar->addWidget(cancel_);
  bar->addStretch();
  bar->addWidget(timer_);
  bar->addStretch();
  bar->addWidget(flip_);
  column->addLayout(bar);
  column->addStretch();

  errorLabel_ = new QLabel(this);
  errorLabel_->setAlignment(Qt::AlignCenter);
  errorLabel_->setWordWrap(true);
  applyTextStyle(errorLabel_, theme->textTheme.bodyMedium.withColor(tokens.accentLight));
  column->addWidget(errorLabel_);
  auto* hint = new QLabel(QStringLiteral("Max 3 minutes · saved to the circle gallery"), this);
  hint->setAlignment(Qt::AlignCenter);
  applyTextStyle(hint, theme->textTheme.bodySmall.withColor(tokens.textMuted));
  column->addWidget(hint);
  progress_ = new QProgressBar(this);
  // A thousand steps over three minutes move the bar every 180 ms.
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(3);
  progress_->setAccessibleName(QStringLiteral("Recording progress"));
  column->addWidget(progress_);

  auto* controls = new QHBoxLayout;
  shutter_ = new RecorderShutter(this);
  flash_ = new QPushButton(this);
  flash_->setFixedSize(46, 46);
  setButtonKind(flash_, ButtonKind::Outlined);
  controls->addWidget(shutter_);
  controls->addStretch();
  controls->addWidget(flash_);
  column->addLayout(controls);

  connect(cancel_, &QPushButton::clicked, this, [this] { leave(); });
  connect(flip_, &QPushButton::clicked, this, [this] {
    if (session_)
      session_->flip();
  });
  connect(flash_, &QPushButton::clicked, this, [this] {
    if (session_)
      session_->toggleFlash();
  });
  connect(shutter_, &QAbstractButton::clicked, this, [this] { pressShutter(); });
  // The first rebuild runs with no session, so shutter, flip and light start disabled until open()
  // delivers one.
  rebuild();
  open(QPointer<RecorderScreen>(this));
}

// takeSession() also removes the listener, whose callback holds a bare pointer to this screen.
// After leave() the session is already gone and nothing happens here.
RecorderScreen::~RecorderScreen() {
  // Removed by other means: the session goes without waiting.
  if (auto session = takeSession())
    session->dispose();
}

void RecorderScreen::build() {
  memberKnown_ = watch(connectionUidProvider).has_value();
  refresh();
}

// Reads the bar, not the session: a value of 250 of 1000 gives "25%".
QString RecorderScreen::progressText() const {
  return QStringLiteral("%1%").arg(std::lround(progress_->value() / 10.0));
}

// Derives the controls from session_, sending_, error_ and memberKnown_ and changes none of them,
// so callers set those first and then call this. A null session counts as not recording.
void RecorderScreen::refresh() {
  const bool recording = session_ && session_->recording();
  cancel_->setEnabled(!sending_);
  timer_->setVisible(recording);
  if (recording)
    timer_->setText(QStringLiteral("● ") + durationLabel(session_->elapsed()));
  flip_->setEnabled(session_ && session_->canFlip() && !recording && !sending_);
  errorLabel_->setText(error_.value_or(QString()));
  errorLabel_->setVisible(error_.has_value());
  const double fraction = recording ? fractionOf(session_->elapsed()) : 0;
  progress_->setValue(static_cast<int>(std::lround(fraction * 1000)));
  // Must follow setValue(), because progressText() reads the value back from the bar.
  progress_->setAccessibleDescription(progressText());
  shutter_->setRecording(recording);
  // Stays enabled while recording, since the same button stops it.
  shutter_->setEnabled(session_ && !sending_ && memberKnown_);
  const bool lightOn = session_ && session_->flashOn();
  flash_->setToolTip(lightOn ? QStringLiteral("Turn the light off") : QStringLiteral("Turn the light on"));
  flash_->setAccessibleName(flash_->toolTip());
  flash_->setText(lightOn ? QStringLiteral("⚡") : QStringLiteral("ϟ"));
  flash_->setEnabled(session_ && !sending_);
}

void RecorderScreen::keep(std::shared_ptr<CaptureSession> session) {
  session_ = std::move(session);
  // The callback captures this, so the id is kept for takeSession() to remove it before the screen
  // goes.
  listener_ = session_->addListener([this] {
    // Only what the screen shows: always while recording or sending, else when the time is back at zero.
    if (sending_ || (session_ && (session_->recording() || session_->elapsed().count() == 0)))
      refresh();
  });
  refresh();
}

// Hands over the session and leaves null behind, so a second caller gets nothing to dispose.
// Whoever receives a session here must dispose it.
std::shared_ptr<CaptureSession> RecorderScreen::takeSession() {
  auto session = std::exchange(session_, nullptr);
  if (session)
    session->removeListener(listener_);
  return session;
}

QCoro::Task<void> RecorderScreen::open(QPointer<RecorderScreen> screen) {
  auto service = screen->container().read(captureServiceProvider);
  std::shared_ptr<CaptureSession> session;
  std::optional<QString> failure;
  try {
    session = co_await service->open();
  } catch (const CaptureFailure& e) {
    failure = e.message();
  } catch (...) {
    failure = cannotOpen();
  }
  // The screen was destroyed while the camera opened. No one else holds the new session, so it is
  // closed here.
  if (!screen) {
    if (session)
      co_await session->dispose();
    co_return;
  }
  // session_ stays null after a failure, which leaves only "Cancel" usable.
  if (failure) {
    screen->error_ = failure;
    screen->refresh();
    co_return;
  }
  screen->keep(std::move(session));
}

// The guard repeats part of the button's enabled state because this method is public and can be
// called without a click.
void RecorderScreen::pressShutter() {
  if (!session_ || sending_)
    return;
  if (session_->recording())
    stopAndSend(QPointer<RecorderScreen>(this));
  else
    startRecording(QPointer<RecorderScreen>(this));
}

QCoro::Task<void> RecorderScreen::startRecording(QPointer<RecorderScreen> screen) {
  // The local pointer keeps the session alive across the wait even if the screen gives it up.
  auto session = screen->session_;
  std::optional<QString> failure;
  try {
    co_await session->start();
  } catch (const CaptureFailure& e) {
    failure = e.message();
  }
  if (screen && failure) {
    screen->error_ = failure;
    screen->refresh();
  }
}

QCoro::Task<void> RecorderScreen::stopAndSend(QPointer<RecorderScreen> screen) {
  // Set before the first wait, so a second press is ignored by pressShutter() and "Cancel" is
  // disabled while the recording is being sent.
  screen->sending_ = true;
  screen->error_.reset();
  screen->refresh();
  auto session = screen->session_;
  // Copied out of the screen, so a recording can still be sent when the screen is destroyed during
  // stop().
  auto send = screen->send_;
  // Empty means there is no error to show. That is also the outcome when stop() gives no draft,
  // and the screen then leaves as after a send.
  std::optional<QString> result;
  try {
    const std::optional<MediaDraft> draft = co_await session->stop();
    if (draft && !send) {
      result = unsaved();  // nowhere to send it: never reported as sent
    } else if (draft) {
      std::vector<MediaDraft> drafts{*draft};
      result = co_await send(std::move(drafts));
    }
  } catch (const CaptureFailure& e) {
    result = e.message();
  } catch (...) {
    result = unsaved();
  }
  if (!screen)
    co_return;
  screen->sending_ = false;
  screen->error_ = result;
  screen->refresh();
  if (!result)
    screen->leave();
}

void RecorderScreen::leave() {
  leaveNow(QPointer<RecorderScreen>(this));
}

// Waits for the session to close before moving on. Without a router or a chat location the screen
// stays where it is.
QCoro::Task<void> RecorderScreen::leaveNow(QPointer<RecorderScreen> screen) {
  if (auto session = screen->takeSession())
    co_await session->dispose();
  if (!screen)
    co_return;
  if (auto* router = router::Router::of(screen.data()); router && screen->chat_)
    router->go(screen->chat_(screen->circleId_));
}

}  // namespace larkspan
