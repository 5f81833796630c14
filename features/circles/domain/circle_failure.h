#pragma once

#include "platform/base/failure.h"

#include <QString>

#include <exception>

namespace larkspan {

// The failure of a circle request: the sentence shown to the member unchanged, and whether the same request
// may be sent again with the same ids. Only the values circleFailureFor gives exist.
class CircleFailure : public base::Failure {
 public:
  CircleFailure(QString message, bool retryable);

  bool retryable() const { return retryable_; }

  friend bool operator==(const CircleFailure& a, const CircleFailure& b) {
    return a.message() == b.message() && a.retryable_ == b.retryable_;
  }

  static CircleFailure general();      // "Something went wrong. Try this request again.", retryable
  static CircleFailure unreachable();  // "Could not reach Larkspan. ...", retryable

 private:
  bool retryable_;
};

// Any failure as a CircleFailure. A CircleFailure comes back unchanged; a failure that is not a callable
// function's is the general retryable one; a callable failure is decided by the reason in its details
// first, then by its code.
CircleFailure circleFailureFor(std::exception_ptr error);

}  // namespace larkspan
