/*
 * Rethrows the stored exception to learn its real type, then demangles that type's name; when
 * demangling fails, the raw name is returned instead.
 */
#include "features/auth/domain/exception_type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace larkspan {

QString exceptionTypeName(const std::exception_ptr& error) {
  const std::type_info* type = nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // The reference is to a polymorphic class, so typeid gives the thrown type.
    type = &typeid(e);
  } catch (...) {
    type = abi::__cxa_current_exception_type();
  }
  if (!type)
    return QStringLiteral("unknown");
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? QString::fromLatin1(name.get()) : QString::fromLatin1(type->name());
}

}  // namespace larkspan
