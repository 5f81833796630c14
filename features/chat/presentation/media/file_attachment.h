#pragma once

#include "features/chat/domain/media_item.h"
#include "features/chat/domain/pending_media.h"
#include "platform/state/consumer_widget.h"

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QPushButton;

namespace larkspan {

// A file of a message: a bordered box with a file icon, the name, the size and one status line (could not
// be prepared; uploading or preparing; a retry of the address lookup; the download button), and the error of
// the last download, kept while the view lives.
class FileAttachment final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  FileAttachment(state::ProviderContainer& container, QString mediaId, std::optional<MediaItem> item,
                 std::optional<PendingMedia> pending, QWidget* parent = nullptr);

  QString fileName() const;
  QString sizeText() const;
  // The status line as text ("Uploading 42%" ...), or the label of the button that stands in its place.
  QString statusText() const;
  QPushButton* downloadButton() const { return download_; }
  QPushButton* retryButton() const { return retry_; }
  std::optional<QString> errorText() const { return error_; }

 protected:
  void build() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  static QCoro::Task<void> startDownload(QPointer<FileAttachment> view, QString address);
  void showError(std::optional<QString> error);

  QString mediaId_;
  std::optional<MediaItem> item_;
  std::optional<PendingMedia> pending_;
  std::optional<QString> address_;
  std::optional<QString> error_;
  QLabel* name_ = nullptr;
  QLabel* size_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* retry_ = nullptr;
  QPushButton* download_ = nullptr;
  QLabel* errorLabel_ = nullptr;
};

}  // namespace larkspan
