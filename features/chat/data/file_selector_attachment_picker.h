#pragma once

#include "features/chat/domain/attachment_picker.h"

#include <QStringList>

#include <functional>

namespace larkspan {

// Attachments through the system's dialog for opening several files, with no type filter.
class FileSelectorAttachmentPicker final : public AttachmentPicker {
 public:
  // The chosen files in order, an empty list when cancelled; throws when the dialog cannot be shown.
  using OpenFiles = std::function<QCoro::Task<QStringList>()>;

  explicit FileSelectorAttachmentPicker(OpenFiles openFiles);
  QCoro::Task<std::vector<MediaDraft>> pick(int limit = 10) override;

 private:
  OpenFiles openFiles_;
};

}  // namespace larkspan
