/*
 * Composes the messages of the programming errors and tells such errors from ordinary failures. A
 * stored exception shows its type only when thrown, so it is rethrown and the catch clauses do the
 * sorting.
 */
#include "platform/state/errors.h"

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>
#include <variant>

namespace state {

ProgrammingError::ProgrammingError(const QString& message) : std::logic_error(message.toStdString()) {}

CycleError::CycleError(const QString& chain)
    : ProgrammingError(QStringLiteral("state: dependency cycle: ") + chain) {}

DisposedError::DisposedError(const QString& provider)
    : ProgrammingError(QStringLiteral("state: %1 was used after it was disposed").arg(provider)) {}

bool isProgrammingError(const std::exception_ptr& error) {
  // Rethrowing a null pointer is undefined behaviour, so it is answered first.
  if (!error)
    return false;
  try {
    std::rethrow_exception(error);
  } catch (const std::logic_error&) {
    return true;
  } catch (const std::bad_cast&) {
    // Also takes std::bad_any_cast, which derives from std::bad_cast.
    return true;
  } catch (const std::bad_typeid&) {
    return true;
  } catch (const std::bad_optional_access&) {
    return true;
  } catch (const std::bad_variant_access&) {
    return true;
  } catch (const std::bad_function_call&) {
    return true;
  } catch (const std::bad_weak_ptr&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace state
