#pragma once

#include <QString>

#include <exception>

namespace state {

// A failure held by a provider: the exception as it was thrown, and the debug name of the provider where it
// was raised. A failure passed on from a dependency keeps the dependency's origin.
class AsyncError {
 public:
  AsyncError(std::exception_ptr exception, QString origin);

  const std::exception_ptr& exception() const { return exception_; }
  const QString& origin() const { return origin_; }

  // The exception's what() for std::exception, else a fixed text. For logs, never for screens.
  QString message() const;

  // The exception as E, or nullptr when it is not one. The pointer lives as long as this error.
  template <class E>
  const E* as() const {
    try {
      std::rethrow_exception(exception_);
    } catch (const E& e) {
      return &e;
    } catch (...) {
      return nullptr;
    }
  }

  [[noreturn]] void rethrow() const { std::rethrow_exception(exception_); }

  friend bool operator==(const AsyncError&, const AsyncError&) = default;

 private:
  std::exception_ptr exception_;
  QString origin_;
};

}  // namespace state
