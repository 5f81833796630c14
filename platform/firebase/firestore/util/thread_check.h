#pragma once

#include <QThread>
#include <QtGlobal>

namespace fb::firestore {

// The client's state lives on one thread; touching it from another is a programming fault, so this aborts.
class ThreadCheck {
 public:
  ThreadCheck() : thread_(QThread::currentThread()) {}
  void check(const char* where) const {
    if (QThread::currentThread() != thread_)
      qFatal("fb::firestore: %s called off the client's thread", where);
  }

 private:
  QThread* thread_;
};

}  // namespace fb::firestore
