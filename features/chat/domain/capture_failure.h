#pragma once

#include "platform/base/failure.h"

namespace larkspan {

// The failure of a picker, capture or recording step; screens show its message unchanged.
class CaptureFailure : public base::Failure {
 public:
  using base::Failure::Failure;
};

}  // namespace larkspan
