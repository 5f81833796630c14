// Windows only: built when the target is Windows, never on Linux.

#include "platform/plugins/secure_key_storage_dpapi.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <dpapi.h>
#include <windows.h>

namespace plugins {

namespace {

using Kind = SecureKeyStorageError::Kind;

[[noreturn]] void fail(Kind kind, const std::string& what) {
  throw SecureKeyStorageError(kind, QString::fromStdString("DPAPI storage: " + what));
}

// The blob borrows the array's buffer, so the array must outlive the DPAPI call; callers keep
// theirs in named locals. The const_cast only satisfies the struct's non-const pointer, as DPAPI
// does not write to its inputs.
DATA_BLOB blobOf(const QByteArray& bytes) {
  return DATA_BLOB{DWORD(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData()))};
}

// Takes the output of a DPAPI call into a QByteArray and frees it; the plain form is wiped first.
QByteArray takeBlob(DATA_BLOB& blob, bool wipe) {
  // Copy before wiping and freeing: DPAPI allocated this buffer and the caller has to release it
  // with LocalFree.
  QByteArray bytes(reinterpret_cast<const char*>(blob.pbData), qsizetype(blob.cbData));
  if (wipe)
    SecureZeroMemory(blob.pbData, blob.cbData);
  LocalFree(blob.pbData);
  return bytes;
}

}  // namespace

DpapiSecureKeyStorage::DpapiSecureKeyStorage(QString directory) : directory_(std::move(directory)) {}

QString DpapiSecureKeyStorage::secretPath(const QString& key) const {
  return secretFilePath(directory_, key);
}

QCoro::Task<std::optional<QByteArray>> DpapiSecureKeyStorage::read(QString key) {
  QFile file(secretPath(key));
  // Nothing stored is a normal answer, kept apart from a file that exists but does not open.
  if (!file.exists())
    co_return std::nullopt;
  if (!file.open(QIODevice::ReadOnly))
    fail(Kind::unavailable, "cannot read a secret file");
  const QByteArray sealed = file.readAll();
  // Must be the same bytes that write passed as entropy. A file sealed for one key and copied to
  // another key's file name therefore fails to open.
  const QByteArray entropy = key.toUtf8();
  DATA_BLOB in = blobOf(sealed);
  DATA_BLOB extra = blobOf(entropy);
  DATA_BLOB out{};
  // With UI forbidden the call fails instead of showing a dialog.
  if (!CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    fail(Kind::corrupt, "a secret file does not open for this user");
  }
  co_return takeBlob(out, true);
}

QCoro::Task<void> DpapiSecureKeyStorage::write(QString key, QByteArray secret) {
  if (!QDir().mkpath(directory_))
    fail(Kind::unavailable, "cannot create the storage folder");
  const QByteArray entropy = key.toUtf8();
  DATA_BLOB in = blobOf(secret);
  DATA_BLOB extra = blobOf(entropy);
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"Larkspan", &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    fail(Kind::unavailable, "sealing failed");
  }
  // The output is ciphertext here, so it needs no wipe, unlike in read.
  const QByteArray sealed = takeBlob(out, false);
  QSaveFile file(secretPath(key));
  // QSaveFile writes to a temporary file until commit, so an open failure, a short write or a
  // failed commit leaves the previous secret in place.
  if (!file.open(QIODevice::WriteOnly) || file.write(sealed) != sealed.size() || !file.commit()) {
    fail(Kind::unavailable, "cannot write a secret file");
  }
  co_return;
}

QCoro::Task<void> DpapiSecureKeyStorage::remove(QString key) {
  QFile file(secretPath(key));
  // QFile::remove reports false for an absent file, so existence is tested first.
  if (file.exists() && !file.remove())
    fail(Kind::unavailable, "cannot remove a secret file");
  co_return;
}

}  // namespace plugins
