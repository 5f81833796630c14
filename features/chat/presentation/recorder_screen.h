#pragma once

#include "features/chat/domain/capture_session.h"
#include "platform/state/consumer_widget.h"

#include <qcoro/qcorotask.h>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace larkspan {

class RecorderShutter;

// The full-window screen for recording a short video and sending it to the circle's chat. It opens the
// camera when made; where the device records no video it shows why and offers only "Cancel", which goes to
// the circle's chat.
class RecorderScreen final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kLongest{180'000};

  // Sends the recording to the circle's chat; answers an error sentence, or none once it is queued.
  using Send = std::function<QCoro::Task<std::optional<QString>>(std::vector<MediaDraft> drafts)>;
  // The circle chat's location for the circle id.
  using ChatLocation = std::function<QString(const QString& circleId)>;

  RecorderScreen(state::ProviderContainer& container, QString circleId, Send send, ChatLocation chat,
                 QWidget* parent = nullptr);
  ~RecorderScreen() override;

  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* flipButton() const { return flip_; }
  QPushButton* flashButton() const { return flash_; }
  RecorderShutter* shutter() const { return shutter_; }
  QLabel* timerPill() const { return timer_; }
  std::optional<QString> errorText() const { return error_; }
  // "<p>%" of the recording's progress bar.
  QString progressText() const;
  bool sending() const { return sending_; }

  // The shutter's press and the way back.
  void pressShutter();
  void leave();

 protected:
  void build() override;

 private:
  static QCoro::Task<void> open(QPointer<RecorderScreen> screen);
  static QCoro::Task<void> stopAndSend(QPointer<RecorderScreen> screen);
  static QCoro::Task<void> startRecording(QPointer<RecorderScreen> screen);
  static QCoro::Task<void> leaveNow(QPointer<RecorderScreen> screen);
  void keep(std::shared_ptr<CaptureSession> session);
  std::shared_ptr<CaptureSession> takeSession();
  void refresh();

  QString circleId_;
  Send send_;
  ChatLocation chat_;
  std::shared_ptr<CaptureSession> session_;
  int listener_ = 0;
  std::optional<QString> error_;
  bool sending_ = false;
  bool memberKnown_ = false;
  QPushButton* cancel_ = nullptr;
  QLabel* timer_ = nullptr;
  QPushButton* flip_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  RecorderShutter* shutter_ = nullptr;
  QPushButton* flash_ = nullptr;
};

}  // namespace larkspan
