#include "core/sharing/share_service.h"
