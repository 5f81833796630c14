/*
 * Stops the program with a message naming the misused object.
 */
#include "platform/base/thread_affinity.h"

#include <QtGlobal>

namespace base {

void ThreadAffinity::fail(const char* what) {
  qFatal("%s used off the thread that created it (the UI thread)", what);
}

}  // namespace base
