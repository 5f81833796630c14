#pragma once

#include "platform/base/failure.h"

namespace larkspan {

// A stored operation or media item that cannot be read: a member missing or of the wrong type, an unknown
// name. The row holding it cannot be used as it is.
class ChatJsonError : public base::Failure {
 public:
  using base::Failure::Failure;
};

}  // namespace larkspan
