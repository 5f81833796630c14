/*
 * Turns files chosen in a dialog into media drafts, shrinking oversized pictures on the way.
 * Picking runs in a fixed order: pickedPaths asks the callable and enforces the limit, fitted
 * settles which file stands for each path, and draftOf reads that file. Whenever a scaled copy was
 * made, the draft therefore describes the copy and not the original. Taking a photo always ends in
 * a CaptureFailure.
 */
#include "features/chat/data/image_picker_media_picker.h"

#include "core/ids/client_id.h"
#include "features/chat/data/media_drafts.h"
#include "features/chat/domain/capture_failure.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace larkspan {

ImagePickerMediaPicker::ImagePickerMediaPicker(OpenFiles openFiles, QString scaledFolder)
    : openFiles_(std::move(openFiles)), scaledFolder_(std::move(scaledFolder)) {}

QString ImagePickerMediaPicker::fitted(const QString& path, const QString& folder, int largestEdge) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QByteArray format = reader.format();
  QSize size = reader.size();
  if (format.isEmpty() || !size.isValid())
    return path;  // a video, or nothing a picture reader knows: delivered as it is
  // The reader reports the stored size, before the turn that read() applies, so quarter turns swap
  // it here: a stored 4000 x 3000 counts as 3000 x 4000 and is scaled to 1920 x 2560.
  if (reader.transformation() & QImageIOHandler::TransformationRotate90)
    size.transpose();
  if (size.width() <= largestEdge && size.height() <= largestEdge)
    return path;
  const QSize target = size.scaled(largestEdge, largestEdge, Qt::KeepAspectRatio);
  QImage image = reader.read();
  if (image.isNull())
    return path;
  image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  const bool keep = QImageWriter::supportedImageFormats().contains(format) &&
                    (format == "jpeg" || format == "png" || format == "webp");
  const QByteArray written = keep ? format : QByteArray("jpeg");
  QDir().mkpath(folder);
  const QString out =
      QDir(folder).filePath(newClientId() + QLatin1Char('.') +
                            (written == "jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(written)));
  QImageWriter writer(out, written);
  if (written == "jpeg")
    writer.setQuality(90);
  if (!writer.write(image))
    throw base::Failure(QStringLiteral("%1: %2").arg(out, writer.errorString()));
  return out;
}

QCoro::Task<std::vector<MediaDraft>> ImagePickerMediaPicker::pick(int limit) {
  // Named first: temporaries inside a co_await expression are not safe with this compiler.
  const QString cannotOpen = QStringLiteral("The photo library could not be opened.");
  OpenFiles open = openFiles_;
  const QStringList paths = co_await pickedPaths(std::move(open), limit, cannotOpen);
  std::vector<MediaDraft> drafts;
  for (const QString& path : paths)
    drafts.push_back(draftOf(fitted(path, scaledFolder_)));
  co_return drafts;
}

QCoro::Task<std::optional<MediaDraft>> ImagePickerMediaPicker::takePhoto() {
  throw CaptureFailure(QStringLiteral("The camera could not be opened."));
  // Never reached, but it makes this function a coroutine, so the failure is kept in the task and
  // rethrown to whoever awaits it instead of leaving the call itself.
  co_return std::nullopt;
}

}  // namespace larkspan
