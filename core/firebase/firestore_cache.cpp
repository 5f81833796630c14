/*
 * Switches on local persistence in a copy of the settings and returns it.
 */
#include "core/firebase/firestore_cache.h"

namespace larkspan {

fb::firestore::Settings configureFirestoreCache(fb::firestore::Settings settings) {
  settings.persistenceEnabled = true;
  return settings;
}

}  // namespace larkspan
