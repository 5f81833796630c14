#pragma once

#include "platform/base/failure.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace larkspan {

// A file the member chose. Its length is known before its bytes are read, so an oversized file is refused
// without being loaded.
struct PickedFile {
  QString path;
  QString name;
  std::optional<QString> mimeType;  // what the platform reported, if anything
  std::function<qint64()> length;
  std::function<QByteArray()> read;
};

// A failure of the platform picker itself, with its code ("photo_access_denied" ...).
class PhotoPickerException : public base::Failure {
 public:
  explicit PhotoPickerException(QString code);
  const QString& code() const { return code_; }

 private:
  QString code_;
};

// The platform's photo picker: one image from the picture library, or none when the member cancels.
class PhotoPicker {
 public:
  virtual ~PhotoPicker() = default;
  // The largest width and height are a hint; a picker that returns files as stored ignores them.
  virtual QCoro::Task<std::optional<PickedFile>> pickImage(int maxWidth, int maxHeight) = 0;
};

// The system's open-file dialog with one filter "Images"; files come back unscaled.
class FileDialogPhotoPicker final : public PhotoPicker {
 public:
  explicit FileDialogPhotoPicker(QWidget* parent = nullptr) : parent_(parent) {}
  QCoro::Task<std::optional<PickedFile>> pickImage(int maxWidth, int maxHeight) override;

  // A picked file read from disk.
  static PickedFile fileAt(const QString& path);

 private:
  QWidget* parent_;
};

}  // namespace larkspan
