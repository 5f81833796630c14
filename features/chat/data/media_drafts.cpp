/*
 * Builds the drafts that describe a local file before it is sent, and holds the rules shared by
 * the ways of choosing one. Photos, videos and sound get their type from the file's first bytes,
 * while attachments get one fixed type and a cleaned name. Both kinds must pass PendingMedia's own
 * check before they are returned. Drafts carry the path and size but not the content, so the file
 * has to stay in place until it is read again.
 */
#include "features/chat/data/media_drafts.h"

#include "core/ids/client_id.h"
#include "features/chat/domain/capture_failure.h"

#include <QFile>
#include <QFileInfo>

namespace larkspan {

namespace {

constexpr qint64 kHeadBytes = 16;
constexpr int kNameMost = 180;
constexpr int kNameHead = 80;
constexpr int kNameTail = 8;

void failIfInvalid(const PendingMedia& media) {
  if (const auto error = media.error())
    throw CaptureFailure(*error);
}

// A file that cannot be opened is the platform's file error.
void openOrFail(QFile& file) {
  if (!file.open(QIODevice::ReadOnly))
    throw base::Failure(QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()));
}

}  // namespace

MediaDraft draftOf(const QString& path) {
  QFile file(path);
  openOrFail(file);
  const qint64 length = file.size();
  // Chunk by chunk until 16 bytes or the end: a short read is not the end of a slow file.
  QByteArray head;
  while (head.size() < kHeadBytes) {
    const QByteArray chunk = file.read(kHeadBytes - head.size());
    if (chunk.isEmpty())
      break;
    head += chunk;
  }
  const auto extension = mediaExtensionOf(head);
  if (!extension)
    throw CaptureFailure(QStringLiteral("That kind of file cannot be sent."));
  // Dereferenced unchecked: each extension that mediaExtensionOf can return must also be known to
  // mediaTypeOf, so extend the two together.
  const MediaType type = *mediaTypeOf(*extension);
  PendingMedia media{.mediaId = newClientId(),
                     .kind = type.kind,
                     .extension = type.extension,
                     .contentType = type.contentType,
                     .bytes = length,
                     .source = MediaSourceKind::file,
                     .path = path};
  failIfInvalid(media);
  return MediaDraft{.media = std::move(media), .bytes = std::nullopt};
}

QString attachmentNameOf(const QString& fileName) {
  QString name;
  name.reserve(fileName.size());
  for (const QChar c : fileName) {
    const bool control = c.unicode() < 0x20 || c.unicode() == 0x7F;
    name += control || c == QLatin1Char('/') || c == QLatin1Char('\\') ? QLatin1Char('_') : c;
  }
  name = name.trimmed();
  // The limit counts UTF-16 units, the cut counts code points. A name of 181 units has at least 91
  // code points, so the 80 of the head and the 8 of the tail never overlap, and the result takes
  // at most 160 + 1 + 16 = 177 units.
  if (name.size() <= kNameMost)
    return name;
  // Cut by code points, so no surrogate pair is split.
  const QList<uint> points = name.toUcs4();
  const QList<uint> head = points.first(std::min<qsizetype>(kNameHead, points.size()));
  const QList<uint> tail = points.last(std::min<qsizetype>(kNameTail, points.size()));
  auto text = [](const QList<uint>& part) {
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(part.constData()), part.size());
  };
  return text(head) + QChar(0x2026) + text(tail);
}

// The content is not inspected: a report.pdf is sent as "bin", and its real ending survives only
// in fileName. Opening the file still matters, as it makes an unreadable one fail here.
MediaDraft attachmentDraftOf(const QString& path) {
  QFile file(path);
  openOrFail(file);
  PendingMedia media{.mediaId = newClientId(),
                     .kind = MediaKind::file,
                     .extension = QStringLiteral("bin"),
                     .contentType = QStringLiteral("application/octet-stream"),
                     .bytes = file.size(),
                     .source = MediaSourceKind::file,
                     .fileName = attachmentNameOf(QFileInfo(path).fileName()),
                     .path = path};
  failIfInvalid(media);
  return MediaDraft{.media = std::move(media), .bytes = std::nullopt};
}

// Whatever the dialog throws reaches the caller as a CaptureFailure with the cannotOpen text,
// while an empty choice passes through as an empty list. The parameters are values because they
// must outlive the suspension at co_await.
QCoro::Task<QStringList> pickedPaths(std::function<QCoro::Task<QStringList>()> openFiles, int limit,
                                     QString cannotOpen) {
  if (limit < 1 || !openFiles)
    throw CaptureFailure(cannotOpen);
  QStringList paths;
  bool failed = false;
  try {
    paths = co_await openFiles();
  } catch (...) {
    failed = true;
  }
  if (failed)
    throw CaptureFailure(cannotOpen);
  // Too many files refuse the whole choice rather than cutting it short: with a limit of 10, 11
  // paths give no drafts at all.
  if (paths.size() > limit)
    throw CaptureFailure(QStringLiteral("Send up to %1 items at a time.").arg(limit));
  co_return paths;
}

MediaDraft asVoiceNote(MediaDraft draft, std::chrono::milliseconds elapsed) {
  // Only the description changes to m4a; the path and the file stay as they are. Other extensions
  // keep their type and just gain the duration.
  if (draft.media.extension == QLatin1String("mp4") || draft.media.extension == QLatin1String("mov")) {
    const MediaType voice = *mediaTypeOf(QStringLiteral("m4a"));
    draft.media.kind = voice.kind;
    draft.media.extension = voice.extension;
    draft.media.contentType = voice.contentType;
  }
  draft.media.durationMs = elapsed.count();
  return draft;
}

}  // namespace larkspan
