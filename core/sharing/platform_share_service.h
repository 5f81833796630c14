#pragma once

#include "core/sharing/share_service.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace larkspan {

// The system clipboard, as plain text.
class ClipboardText {
 public:
  virtual ~ClipboardText() = default;
  virtual void setText(const QString& text) = 0;
};

// Asks where to save a file; an empty path when the person cancels.
class SaveFileDialog {
 public:
  virtual ~SaveFileDialog() = default;
  virtual QCoro::Task<QString> saveFileName(QString suggestedName, QString mimeType) = 0;
};

// QGuiApplication's clipboard.
class QtClipboardText final : public ClipboardText {
 public:
  void setText(const QString& text) override;
};

// QFileDialog's save dialog, starting in the documents folder with the suggested name.
class QtSaveFileDialog final : public SaveFileDialog {
 public:
  QCoro::Task<QString> saveFileName(QString suggestedName, QString mimeType) override;
};

// The desktop's sharing. There is no share sheet on this desktop: a shared text is copied to the clipboard
// ("Copied to the clipboard."), an exported file is saved where the save dialog says ("Saved as <name>.",
// or dismissed when cancelled).
class PlatformShareService final : public ShareService {
 public:
  explicit PlatformShareService(
      std::shared_ptr<ClipboardText> clipboard = std::make_shared<QtClipboardText>(),
      std::shared_ptr<SaveFileDialog> dialog = std::make_shared<QtSaveFileDialog>());

  QCoro::Task<ShareResult> shareText(QString subject, QString text) override;
  QCoro::Task<ShareResult> exportFile(QByteArray bytes, QString fileName, QString mimeType) override;
  QCoro::Task<void> copyText(QString text) override;

 private:
  std::shared_ptr<ClipboardText> clipboard_;
  std::shared_ptr<SaveFileDialog> dialog_;
};

}  // namespace larkspan
