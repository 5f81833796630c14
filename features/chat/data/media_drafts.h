#pragma once

#include "features/chat/domain/pending_media.h"

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>

#include <functional>

#include <chrono>

namespace larkspan {

// A picked photo, video or recording as a draft of source file: its kind from its first bytes, its size
// checked. Throws CaptureFailure ("That kind of file cannot be sent.", or the item's own error) or the
// platform's file error when the file cannot be read.
MediaDraft draftOf(const QString& path);

// A picked file as an attachment: never sniffed, always "bin"; its name made safe ("_" for control
// characters and slashes, trimmed, a long name shortened around "…"). Throws CaptureFailure with the item's
// error.
MediaDraft attachmentDraftOf(const QString& path);

// The name attachmentDraftOf gives a file.
QString attachmentNameOf(const QString& fileName);

// The files a picker's dialog gives, at most `limit` of them. A limit below 1, a missing dialog or a dialog
// that fails: CaptureFailure `cannotOpen`; more files than the limit: "Send up to <limit> items at a time.".
QCoro::Task<QStringList> pickedPaths(std::function<QCoro::Task<QStringList>()> openFiles, int limit,
                                     QString cannotOpen);

// A recording as a voice note: an ISO media recording becomes "m4a"; the duration is the elapsed time.
MediaDraft asVoiceNote(MediaDraft draft, std::chrono::milliseconds elapsed);

}  // namespace larkspan
