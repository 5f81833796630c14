#pragma once

#include <QString>

#include <exception>

namespace larkspan {

// A stable name of the kind of a caught exception ("std::runtime_error", "fb::storage::StorageException"),
// kept as the debug code of failures nobody expected. "unknown" for an exception of no class type.
QString exceptionTypeName(const std::exception_ptr& error);

}  // namespace larkspan
