#pragma once

// The provider container layer in one include: containers, the provider kinds, families, notifiers, async
// values, streams, the scheduler and the container's timer names.
#include "platform/base/scheduler.h"
#include "platform/state/async_value.h"
#include "platform/state/errors.h"
#include "platform/state/family.h"
#include "platform/state/future_provider.h"
#include "platform/state/keep_alive_link.h"
#include "platform/state/notifier.h"
#include "platform/state/notifier_provider.h"
#include "platform/state/provider.h"
#include "platform/state/provider_container.h"
#include "platform/state/ref.h"
#include "platform/state/stream.h"
#include "platform/state/stream_controller.h"
#include "platform/state/stream_provider.h"
#include "platform/state/timers.h"
