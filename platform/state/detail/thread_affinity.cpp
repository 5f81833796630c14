#include "platform/state/detail/thread_affinity.h"

#include <QtGlobal>

namespace state::detail {

// Stops the process through qFatal, so fail() keeps its promise never to return.
void ThreadAffinity::fail(const char* what) {
  qFatal("state: %s used off the thread that created it (the UI thread)", what);
}

}  // namespace state::detail
