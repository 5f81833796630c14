#include "host/linux/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace larkspan::host {

namespace {
constexpr char kActivate[] = "activate\n";
constexpr char kAnswer[] = "ok\n";

// The user's runtime folder: XDG_RUNTIME_DIR, or else a folder of the user's own in the temporary folder. Qt
// creates the latter with mode 0700 and refuses either when another user owns it or others may enter it, so a
// lock or socket in it is never shared with, or planted by, another user. Empty when there is none.
QString runtimeFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}
}  // namespace

SingleInstance::SingleInstance(const QString& appId, QObject* parent) : QObject(parent) {
  const QString folder = runtimeFolder();
  if (!folder.isEmpty())
    socketName_ = QDir(folder).filePath(appId + ".single");
}

SingleInstance::~SingleInstance() {
  if (server_)
    server_->close();
  if (lockFd_ >= 0)
    ::close(lockFd_);
}

bool SingleInstance::acquire(std::function<void()> onActivate) {
  if (socketName_.isEmpty()) {
    // Better two windows of one user than a start that silently finds another user's instance.
    qWarning("larkspan: no private runtime folder; running without the single-instance guard");
    return true;
  }
  // The guard is a kernel lock on an open file: taking it is atomic, and it ends with the process however the
  // process ends, so a crashed instance leaves nothing stale behind. (No write to the file: a synced write
  // costs tens of milliseconds on a busy disk, at every start.)
  lockFd_ = ::open(QFile::encodeName(socketName_ + ".lock").constData(),
                   O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) {
    qWarning("larkspan: cannot open the single-instance lock in %s; running without it",
             qUtf8Printable(QFileInfo(socketName_).path()));
    return true;
  }
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd_);
    lockFd_ = -1;
    return false;
  }
  onActivate_ = std::move(onActivate);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(socketName_);  // a socket file left by a crashed instance
  if (!server_->listen(socketName_)) {
    qWarning("larkspan: cannot listen on %s: %s", qUtf8Printable(socketName_),
             qUtf8Printable(server_->errorString()));
    return true;  // still the only instance; later starts just find no one to raise
  }
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine())
          return;
        const bool activate = socket->readLine() == kActivate;
        socket->write(kAnswer);
        socket->flush();
        socket->disconnectFromServer();
        if (activate && onActivate_)
          onActivate_();
      });
    }
  });
  return true;
}

bool SingleInstance::activateRunning(int timeoutMs) const {
  if (socketName_.isEmpty())
    return false;
  QLocalSocket socket;
  socket.connectToServer(socketName_);
  if (!socket.waitForConnected(timeoutMs))
    return false;
  socket.write(kActivate);
  if (!socket.waitForBytesWritten(timeoutMs))
    return false;
  return socket.waitForReadyRead(timeoutMs) && socket.readLine() == kAnswer;
}

}  // namespace larkspan::host
