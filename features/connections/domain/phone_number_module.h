#pragma once

#include <cstddef>

namespace larkspan {

// The phone-number module, "phone_numbers.so": libphonenumber brings protobuf's metadata and eight Abseil
// libraries, so it is loaded by the first number to normalise (normaliseContactPhone) instead of with the
// application module. Its one entry point, looked up by this name: writes the E.164 form of `number`
// (UTF-8), read in the two-letter `region` (upper case; an unsupported one reads only numbers with "+"),
// into `out` with a terminating NUL and returns true for a valid number that fits in `size` bytes; returns
// false otherwise. Pure; any thread.
using NormalisePhoneFunction = bool (*)(const char* number, const char* region, char* out, std::size_t size);
inline constexpr const char* kNormalisePhoneSymbol = "larkspan_normalise_phone";

}  // namespace larkspan
