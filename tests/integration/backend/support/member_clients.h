#pragma once

// The product's own clients for one member against the local backend, as the program makes them: the
// document database (a memory cache, no persistence) and the callable functions, both signed in with the
// member's ID token.

#include "core/desktop/windows_functions.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "tests/integration/backend/support/local_backend.h"

#include <memory>

namespace larkspan::testing {

// `cacheDirectory` must outlive the database.
std::shared_ptr<fb::firestore::Firestore> memberDatabase(const LocalBackend& backend, const Account& member,
                                                         const QString& cacheDirectory);

std::shared_ptr<WindowsFunctions> memberFunctions(const LocalBackend& backend, const Account& member,
                                                  std::shared_ptr<QNetworkAccessManager> network = {});

}  // namespace larkspan::testing
