#include "features/chat/data/file_selector_attachment_picker.h"

#include "features/chat/data/media_drafts.h"
#include "features/chat/domain/capture_failure.h"

namespace larkspan {

FileSelectorAttachmentPicker::FileSelectorAttachmentPicker(OpenFiles openFiles)
    : openFiles_(std::move(openFiles)) {}

QCoro::Task<std::vector<MediaDraft>> FileSelectorAttachmentPicker::pick(int limit) {
  // Named first: temporaries inside a co_await expression are not safe with this compiler.
  const QString cannotOpen = QStringLiteral("The file picker could not be opened.");
  OpenFiles open = openFiles_;
  const QStringList paths = co_await pickedPaths(std::move(open), limit, cannotOpen);
  std::vector<MediaDraft> drafts;
  for (const QString& path : paths)
    drafts.push_back(attachmentDraftOf(path));
  co_return drafts;
}

}  // namespace larkspan
