#pragma once

#include "core/desktop/windows_functions.h"
#include "platform/firebase/app/app.h"

#include <memory>

namespace larkspan {

// The ID token of the user signed in to the app's authentication instance (the cached one while it stays
// valid), or an empty text when nobody is signed in or the app has no authentication instance. The instance
// is looked up at each call, so a source made before sign-in keeps working after it.
IdTokenFunction appIdTokenSource(std::shared_ptr<fb::App> app);

}  // namespace larkspan
