/*
 * Keeps each secret in its own encrypted file, all sealed under one random key stored beside them.
 * A write first secures the folder, then loads the key or makes a new one, and only then seals and
 * stores the secret. A read looks for the secret file before it needs the key, then verifies and
 * decrypts. Files go to disk through a temporary file and a rename, and system failures surface as
 * SecureKeyStorageError. Small owning structs close descriptors, free cipher contexts and wipe the
 * key on every exit, including exceptions.
 */
#include "platform/plugins/secure_key_storage_file.h"

#include <QDir>
#include <QFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>

namespace plugins {

namespace {

constexpr qsizetype kKeySize = 32;
constexpr qsizetype kNonceSize = 12;
constexpr qsizetype kTagSize = 16;
// The array also holds a terminating null, which kMagicSize leaves out. These four bytes start
// both the sealed file and the associated data, so changing them makes existing files unreadable.
constexpr char kMagic[] = "LKS1";
constexpr qsizetype kMagicSize = 4;

using Kind = SecureKeyStorageError::Kind;

[[noreturn]] void fail(Kind kind, const std::string& what) {
  throw SecureKeyStorageError(kind, QString::fromStdString("key file storage: " + what));
}

std::string systemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Frees the context even when fail throws. The pointer is null if allocation failed, so users test
// it before the first call; freeing null is harmless.
struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// Owns the descriptor; -1 means none. Do not copy it, or both copies would close the same number.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0)
      ::close(fd);
  }
};

// Key material is wiped when it goes out of scope.
struct Wiped {
  // Keep this array unshared: data() detaches a shared QByteArray, so the wipe would clear a fresh
  // copy and leave the original bytes in memory.
  QByteArray bytes;
  ~Wiped() {
    if (!bytes.isEmpty())
      OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
  }
};

// Appends to out until end of file. On failure out may already hold part of the data.
bool readAll(int fd, QByteArray& out) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the call before any data arrived; this is no error, so try again.
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    out.append(buffer, n);
  }
}

// write may take fewer bytes than offered, so the loop goes on from where it stopped: if 20 of 32
// bytes are taken, the next call offers the 12 from offset 20.
bool writeAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    // Zero counts as failure too, otherwise the loop could spin without progress.
    if (n <= 0)
      return false;
    done += n;
  }
  return true;
}

// Writes a file that only its owner can read, replacing the old one in a single rename.
void writeOwnerOnly(const QString& path, const QByteArray& bytes) {
  const QByteArray target = QFile::encodeName(path);
  // In the same folder as the target, because rename cannot cross file systems. A leftover from an
  // interrupted write is unlinked first, since O_EXCL refuses an existing name.
  const QByteArray temporary = target + ".tmp";
  ::unlink(temporary.constData());
  // O_EXCL guarantees a newly created file, so nobody else's file or link is opened, and the mode
  // is narrow from the start.
  Fd file{::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (file.fd < 0)
    fail(Kind::unavailable, systemError("cannot create a file"));
  // fchmod sets the exact mode whatever the umask took away. fsync comes before the rename so that
  // a crash does not leave the final name on data that never reached the disk.
  if (::fchmod(file.fd, 0600) != 0 || !writeAll(file.fd, bytes) || ::fsync(file.fd) != 0) {
    ::unlink(temporary.constData());
    fail(Kind::unavailable, systemError("cannot write a file"));
  }
  if (::rename(temporary.constData(), target.constData()) != 0) {
    ::unlink(temporary.constData());
    fail(Kind::unavailable, systemError("cannot replace a file"));
  }
}

// The folder exists, belongs to this user and is closed to everyone else.
void prepareDirectory(const QString& directory) {
  const QByteArray path = QFile::encodeName(directory);
  if (!QDir().mkpath(directory))
    fail(Kind::unavailable, "cannot create the storage folder");
  // mkpath also succeeds for a folder that was already there, so its type, owner and mode still
  // have to be checked.
  struct stat info {};
  // lstat does not follow links, so a symbolic link in place of the folder is refused.
  if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
    fail(Kind::unavailable, "no storage folder");
  if (info.st_uid != ::geteuid())
    fail(Kind::unavailable, "the storage folder belongs to another user");
  // The mask 077 picks the group and other bits: 0755 leaves 055 and gets the chmod, while 0700
  // leaves 0 and is left alone.
  if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
    fail(Kind::unavailable, systemError("cannot close the storage folder"));
  }
}

// For read, missing and untrusted are the same failure. For write, both lead to a new key, but an
// untrusted file is also unlinked first.
enum class KeyState { usable, missing, untrusted };

// Reads the key if it is a regular file of this user that nobody else can read or write.
KeyState loadKey(const QString& path, Wiped& key) {
  Fd file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT)
      return KeyState::missing;
    // With O_NOFOLLOW, a symbolic link at this path fails with ELOOP.
    if (errno == ELOOP)
      return KeyState::untrusted;
    fail(Kind::unavailable, systemError("cannot open the key file"));
  }
  struct stat info {};
  // Inspects the open descriptor rather than the path, so the file checked is the one read below
  // even if the name is replaced meanwhile.
  if (::fstat(file.fd, &info) != 0)
    fail(Kind::unavailable, systemError("cannot inspect the key file"));
  // A key file with mode 0640 leaves 040 under the mask and is untrusted; 0600 passes.
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
    return KeyState::untrusted;
  if (!readAll(file.fd, key.bytes))
    fail(Kind::unavailable, systemError("cannot read the key file"));
  // A truncated or overlong file cannot be the key, so it is treated like an untrusted one.
  return key.bytes.size() == kKeySize ? KeyState::usable : KeyState::untrusted;
}

// Sealing and opening must build this identically. As the key name is part of it, a secret file
// renamed to another key's file name fails verification.
QByteArray associatedData(const QString& key) {
  return QByteArray(kMagic, kMagicSize) + key.toUtf8();
}

}  // namespace

QByteArray sealSecret(const QByteArray& key, const QByteArray& associatedData, const QByteArray& plain) {
  if (key.size() != kKeySize)
    fail(Kind::unavailable, "wrong key size");
  // Drawn anew for each call: GCM loses its protection if a nonce repeats under the same key.
  QByteArray nonce(kNonceSize, Qt::Uninitialized);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), int(nonce.size())) != 1) {
    fail(Kind::unavailable, "no random bytes");
  }
  CipherContext cipher;
  QByteArray out = QByteArray(kMagic, kMagicSize) + nonce;
  QByteArray body(plain.size(), Qt::Uninitialized);
  QByteArray tag(kTagSize, Qt::Uninitialized);
  int length = 0;
  int finalLength = 0;
  const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
  const auto* nonceBytes = reinterpret_cast<const unsigned char*>(nonce.constData());
  // The order matters: cipher, nonce length, then key and nonce. Associated data goes in with a
  // null output before the plaintext, and the tag exists only after the final step.
  if (!cipher.ctx || EVP_EncryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1 ||
      EVP_EncryptInit_ex(cipher.ctx, nullptr, nullptr, keyBytes, nonceBytes) != 1 ||
      EVP_EncryptUpdate(cipher.ctx, nullptr, &length,
                        reinterpret_cast<const unsigned char*>(associatedData.constData()),
                        int(associatedData.size())) != 1 ||
      EVP_EncryptUpdate(cipher.ctx, reinterpret_cast<unsigned char*>(body.data()), &length,
                        reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(cipher.ctx, reinterpret_cast<unsigned char*>(body.data()) + length, &finalLength) !=
          1 ||
      EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_GET_TAG, int(kTagSize), tag.data()) != 1) {
    fail(Kind::unavailable, "encryption failed");
  }
  // The second update overwrote length, so it counts ciphertext only. A 10-byte secret gives 4 +
  // 12 + 10 + 16 = 42 bytes in all.
  body.resize(length + finalLength);
  return out + body + tag;
}

std::optional<QByteArray> openSealed(const QByteArray& key, const QByteArray& associatedData,
                                     const QByteArray& sealed) {
  // The minimum is 4 + 12 + 16 = 32 bytes, which is a sealed empty secret. The check also keeps
  // the body length below from going negative.
  if (key.size() != kKeySize || sealed.size() < kMagicSize + kNonceSize + kTagSize ||
      !sealed.startsWith(QByteArray(kMagic, kMagicSize))) {
    return std::nullopt;
  }
  const QByteArray nonce = sealed.mid(kMagicSize, kNonceSize);
  // For 42 sealed bytes the nonce is bytes 4 to 15, the body is the 10 bytes from 16, and the tag
  // is the last 16.
  const QByteArray body =
      sealed.mid(kMagicSize + kNonceSize, sealed.size() - kMagicSize - kNonceSize - kTagSize);
  QByteArray tag = sealed.right(kTagSize);
  CipherContext cipher;
  QByteArray plain(body.size(), Qt::Uninitialized);
  int length = 0;
  int finalLength = 0;
  // The tag has to be set before the final step, which succeeds only if tag, body and associated
  // data agree. Until then the decrypted bytes are unverified.
  if (!cipher.ctx || EVP_DecryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1 ||
      EVP_DecryptInit_ex(cipher.ctx, nullptr, nullptr,
                         reinterpret_cast<const unsigned char*>(key.constData()),
                         reinterpret_cast<const unsigned char*>(nonce.constData())) != 1 ||
      EVP_DecryptUpdate(cipher.ctx, nullptr, &length,
                        reinterpret_cast<const unsigned char*>(associatedData.constData()),
                        int(associatedData.size())) != 1 ||
      EVP_DecryptUpdate(cipher.ctx, reinterpret_cast<unsigned char*>(plain.data()), &length,
                        reinterpret_cast<const unsigned char*>(body.constData()), int(body.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(cipher.ctx, reinterpret_cast<unsigned char*>(plain.data()) + length,
                          &finalLength) != 1) {
    // Unverified plaintext must not reach the caller or linger in memory.
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
    return std::nullopt;
  }
  plain.resize(length + finalLength);
  return plain;
}

KeyFileSecureKeyStorage::KeyFileSecureKeyStorage(QString directory) : directory_(std::move(directory)) {}

QString KeyFileSecureKeyStorage::keyPath() const {
  // Cannot clash with a secret's file, whose name is a hex digest ending in ".secret".
  return directory_ + QStringLiteral("/storage.key");
}

QString KeyFileSecureKeyStorage::secretPath(const QString& key) const {
  return secretFilePath(directory_, key);
}

QCoro::Task<std::optional<QByteArray>> KeyFileSecureKeyStorage::read(QString key) {
  QFile file(secretPath(key));
  if (!file.exists())
    co_return std::nullopt;
  if (!file.open(QIODevice::ReadOnly))
    fail(Kind::unavailable, "cannot read a secret file");
  const QByteArray sealed = file.readAll();
  Wiped storageKey;
  // A secret without its key can never be decrypted, so this is corrupt rather than unavailable.
  if (loadKey(keyPath(), storageKey) != KeyState::usable)
    fail(Kind::corrupt, "no trusted key for a secret");
  std::optional<QByteArray> plain = openSealed(storageKey.bytes, associatedData(key), sealed);
  if (!plain)
    fail(Kind::corrupt, "a secret file does not verify");
  co_return plain;
}

QCoro::Task<void> KeyFileSecureKeyStorage::write(QString key, QByteArray secret) {
  // Must come first: the key and secret files below are created inside this folder.
  prepareDirectory(directory_);
  Wiped storageKey;
  const KeyState state = loadKey(keyPath(), storageKey);
  if (state != KeyState::usable) {
    // Secrets under an untrusted key are as good as public; a new key starts afresh.
    storageKey.bytes = QByteArray(kKeySize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(storageKey.bytes.data()), int(kKeySize)) != 1) {
      fail(Kind::unavailable, "no random bytes");
    }
    if (state == KeyState::untrusted)
      ::unlink(QFile::encodeName(keyPath()).constData());
    // The key reaches its file before anything is sealed under it. If the next step fails, a key
    // without secrets remains, not a secret without its key.
    writeOwnerOnly(keyPath(), storageKey.bytes);
  }
  writeOwnerOnly(secretPath(key), sealSecret(storageKey.bytes, associatedData(key), secret));
  co_return;
}

QCoro::Task<void> KeyFileSecureKeyStorage::remove(QString key) {
  const QByteArray path = QFile::encodeName(secretPath(key));
  // An absent file counts as removed. The storage key stays, since other secrets may depend on it.
  if (::unlink(path.constData()) != 0 && errno != ENOENT)
    fail(Kind::unavailable, systemError("cannot remove a secret"));
  co_return;
}

}  // namespace plugins
