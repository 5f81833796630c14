#include "features/chat/data/file_selector_attachment_picker.h"

#include "features/chat/data/media_drafts.h"
#include "features/chat/domain/capture_failure.h"

namespace larkspan {

FileSelectorAttachmentPicker::FileSelectorAttachmentPicker(OpenFiles openFiles)
    : openFiles_(std::move(openFiles)) {}

QCoro::Task<std::vector<MediaDraft>> FileSelectorAttachmentPicker::pick(int limit) {
  const QString cannotOpen = QStringLiteral("The file picker could not be opened.");
  if (limit < 1 || !openFiles_)
    throw CaptureFailure(cannotOpen);
  QStringList paths;
  try {
    paths = co_await openFiles_();
  } catch (...) {
    throw CaptureFailure(cannotOpen);
  }
  if (paths.size() > limit)
    throw CaptureFailure(QStringLiteral("Send up to %1 items at a time.").arg(limit));
  std::vector<MediaDraft> drafts;
  for (const QString& path : paths)
    drafts.push_back(attachmentDraftOf(path));
  co_return drafts;
}

}  // namespace larkspan
