#pragma once

#include "features/chat/domain/media_picker.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace larkspan {

// The photo and video library on this desktop: the system's dialog for opening several photos and videos;
// photos larger than 2560 x 2560 pixels come scaled to fit, as new files in a folder of the app's own
// (the outbox uploads them later, also after a restart). There is no camera.
class ImagePickerMediaPicker final : public MediaPicker {
 public:
  static constexpr int kLargestEdge = 2560;

  // The chosen files in order, an empty list when cancelled; throws when the dialog cannot be shown.
  using OpenFiles = std::function<QCoro::Task<QStringList>()>;

  ImagePickerMediaPicker(OpenFiles openFiles, QString scaledFolder);

  QCoro::Task<std::vector<MediaDraft>> pick(int limit = 10) override;
  QCoro::Task<std::optional<MediaDraft>> takePhoto() override;

  // The photo as the picker delivers it: the same path when it fits (or is no photo), else a scaled copy
  // in `folder`, upright, in the same format where that can be written (else JPEG).
  static QString fitted(const QString& path, const QString& folder, int largestEdge = kLargestEdge);

 private:
  OpenFiles openFiles_;
  QString scaledFolder_;
};

}  // namespace larkspan
