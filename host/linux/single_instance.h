#pragma once

#include <QLocalServer>
#include <QObject>

#include <functional>
#include <memory>

namespace larkspan::host {

// One running instance per user and application id. The first start holds a lock file and listens on a local
// socket "<app id>.single", both in the user's runtime folder, so other users' instances never meet it; a
// later start of the same user asks it to show its window and goes away. Nothing of the later start's command
// line travels: the request is a fixed word.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(const QString& appId, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this process is now the running instance. `onActivate` runs each time another start asks.
  bool acquire(std::function<void()> onActivate);

  // Asks the running instance to show itself; waits at most `timeoutMs` for its answer. True when answered.
  bool activateRunning(int timeoutMs = 2000) const;

  // The socket's full path; empty when the user has no private runtime folder (then every start runs).
  const QString& socketName() const { return socketName_; }

 private:
  QString socketName_;
  int lockFd_ = -1;  // holds the lock while open
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> onActivate_;
};

}  // namespace larkspan::host
