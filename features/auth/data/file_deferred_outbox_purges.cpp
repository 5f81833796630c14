/*
 * Keeps a list of uids in a text file. add() and remove() read the whole list through pending(),
 * change it in memory and hand it to write(), which replaces the file. No copy is cached, so each
 * call works from what is on disk.
 */
#include "features/auth/data/file_deferred_outbox_purges.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace larkspan {

FileDeferredOutboxPurges::FileDeferredOutboxPurges(QString path) : path_(std::move(path)) {}

QString FileDeferredOutboxPurges::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
         QStringLiteral("/larkspan_pending_purges");
}

QStringList FileDeferredOutboxPurges::pending() const {
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  QStringList uids;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QString uid = QString::fromUtf8(line).trimmed();
    // Blank lines and repeats are skipped, so "a\nb\n\na\n" reads as a and b.
    if (!uid.isEmpty() && !uids.contains(uid))
      uids << uid;
  }
  return uids;
}

void FileDeferredOutboxPurges::add(const QString& uid) {
  QStringList uids = pending();
  if (uid.trimmed().isEmpty() || uids.contains(uid))
    return;
  uids << uid;
  write(uids);
}

void FileDeferredOutboxPurges::remove(const QString& uid) {
  QStringList uids = pending();
  if (!uids.removeAll(uid))
    return;
  // An empty list is stored as no file at all, which pending() reads back as empty.
  if (uids.isEmpty()) {
    QFile::remove(path_);
    return;
  }
  write(uids);
}

void FileDeferredOutboxPurges::write(const QStringList& uids) {
  QDir().mkpath(QFileInfo(path_).absolutePath());
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly))
    throw std::runtime_error("the pending purges cannot be written");
  // Permissions are narrowed to the owner before any uid is written.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(uids.join(QLatin1Char('\n')).toUtf8() + '\n');
  // QSaveFile remembers a failed write and then refuses to commit, so this one check covers the
  // write above too.
  if (!file.commit())
    throw std::runtime_error("the pending purges cannot be written");
}

}  // namespace larkspan
