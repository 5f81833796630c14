#include "core/sharing/platform_share_service.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStandardPaths>

namespace larkspan {

void QtClipboardText::setText(const QString& text) {
  QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QCoro::Task<QString> QtSaveFileDialog::saveFileName(QString suggestedName, QString mimeType) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // Only the base name of the suggestion: a name from elsewhere cannot pick the folder.
  const QString start = QDir(folder).filePath(QFileInfo(suggestedName).fileName());
  QString filter;
  const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
  if (type.isValid())
    filter = type.filterString();
  co_return QFileDialog::getSaveFileName(nullptr, QString(), start, filter);
}

PlatformShareService::PlatformShareService(std::shared_ptr<ClipboardText> clipboard,
                                           std::shared_ptr<SaveFileDialog> dialog)
    : clipboard_(std::move(clipboard)), dialog_(std::move(dialog)) {}

QCoro::Task<ShareResult> PlatformShareService::shareText(QString subject, QString text) {
  // A subject has nowhere to go on the clipboard; the text is what the person pastes.
  clipboard_->setText(text);
  co_return ShareResult{ShareStatus::copied, QStringLiteral("Copied to the clipboard.")};
}

QCoro::Task<ShareResult> PlatformShareService::exportFile(QByteArray bytes, QString fileName,
                                                          QString mimeType) {
  const std::shared_ptr<SaveFileDialog> dialog = dialog_;
  const QString path = co_await dialog->saveFileName(QFileInfo(fileName).fileName(), mimeType);
  if (path.isEmpty())
    co_return ShareResult{ShareStatus::dismissed, QString()};
  // Written whole or not at all: a failed save leaves no half file in place of an older one.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw ShareException("The file could not be saved.");
  co_return ShareResult{ShareStatus::saved, QStringLiteral("Saved as %1.").arg(QFileInfo(path).fileName())};
}

QCoro::Task<void> PlatformShareService::copyText(QString text) {
  clipboard_->setText(text);
  co_return;
}

}  // namespace larkspan
