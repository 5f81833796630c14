#include "core/providers/action_lifetime.h"

// whileActing is a template; this unit keeps the library a library and checks the header on its own.
