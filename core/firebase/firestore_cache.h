#pragma once

#include "platform/firebase/firestore/api/settings.h"

namespace larkspan {

// The document database's settings with its local persistence on; every other setting (cache folder,
// server) stays as given.
fb::firestore::Settings configureFirestoreCache(fb::firestore::Settings settings);

}  // namespace larkspan
