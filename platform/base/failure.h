#pragma once

#include <QString>

#include <stdexcept>

namespace base {

// The base of every failure the project raises: something outside the code went wrong (a service, a file, a
// reply, the person's input), told in one sentence for diagnosis. Each area's typed failure derives from it
// and adds its code; callers branch on the type and the code, never on the sentence. A broken invariant is a
// std::logic_error instead, never a Failure.
//
// A std::runtime_error, so code that catches those (or std::exception) keeps working; what() is the sentence
// in UTF-8, or the diagnostic line a subclass gives.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const QString& message);

  const QString& message() const { return message_; }

 protected:
  // what() gives `diagnostic` in place of the bare sentence (for instance with the failure's code in front).
  Failure(QString message, const QString& diagnostic);

 private:
  QString message_;
};

}  // namespace base
