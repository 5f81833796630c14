/*
 * Offers a file dialog as the photo picker and describes the chosen file by path, with its size
 * and bytes fetched on demand.
 */
#include "features/profile/data/photo_picker.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace larkspan {

PhotoPickerException::PhotoPickerException(QString code) : base::Failure(code), code_(std::move(code)) {}

PickedFile FileDialogPhotoPicker::fileAt(const QString& path) {
  // The functions hold their own copy of the path and look at the disk when called, so a file
  // removed meanwhile fails at read.
  return PickedFile{
      .path = path,
      .name = QFileInfo(path).fileName(),
      .mimeType = std::nullopt,
      .length = [path] { return QFileInfo(path).size(); },
      .read =
          [path] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
              throw PhotoPickerException(QStringLiteral("read_failed"));
            return file.readAll();
          },
  };
}

// The size arguments are ignored: the file is returned as it is.
QCoro::Task<std::optional<PickedFile>> FileDialogPhotoPicker::pickImage(int, int) {
  const QString path = QFileDialog::getOpenFileName(
      parent_, QString(), QString(),
      QStringLiteral("Images (*.jpg *.jpeg *.png *.bmp *.webp *.gif *.tif *.tiff *.apng)"));
  if (path.isEmpty())
    co_return std::nullopt;
  co_return fileAt(path);
}

}  // namespace larkspan
