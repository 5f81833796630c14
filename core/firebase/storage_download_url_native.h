#pragma once

#include "platform/firebase/storage/storage.h"

#include <qcoro/qcorotask.h>
#include <QString>

namespace larkspan {

// The download address of a stored object, looked up on its app's storage endpoint with the ID token of the
// user signed in to that app (see WindowsStorageDownload for the failures).
QCoro::Task<QString> storageDownloadUrl(fb::storage::Reference reference);

}  // namespace larkspan
