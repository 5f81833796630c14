#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace state {

// A broken invariant in the code that uses the container, not a failure of the world outside. The container
// never retries a provider whose build fails with a programming error, whatever its retry policy says.
//
// What counts as a programming error (isProgrammingError):
//   - std::logic_error and everything derived from it: ProgrammingError, CycleError, DisposedError below,
//     std::invalid_argument, std::domain_error, std::length_error, std::out_of_range;
//   - the language's type and state faults: std::bad_cast (and std::bad_any_cast), std::bad_typeid,
//     std::bad_optional_access, std::bad_variant_access, std::bad_function_call, std::bad_weak_ptr.
// Everything else (the areas' typed failures, std::runtime_error, anything not derived from std::exception)
// is an ordinary failure and is retried by the provider's policy.
class ProgrammingError : public std::logic_error {
 public:
  explicit ProgrammingError(const QString& message);
};

// A provider was read, directly or through others, inside its own build. The message names the chain, for
// example "state: dependency cycle: a -> b -> a".
class CycleError : public ProgrammingError {
 public:
  explicit CycleError(const QString& chain);
};

// A handle (Ref, notifier) was used after its provider was disposed or its container destroyed.
class DisposedError : public ProgrammingError {
 public:
  explicit DisposedError(const QString& provider);
};

bool isProgrammingError(const std::exception_ptr& error);

}  // namespace state
