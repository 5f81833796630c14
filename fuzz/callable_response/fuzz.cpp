// The callable functions' reply decoder on any body and a spread of statuses: a result only for a 200,
// otherwise a WindowsFunctionsException with a code, or CallableReplyFormatError.

#include "core/desktop/windows_functions.h"
#include "fuzz/support/check.h"

#include <array>
#include <cstdint>

using namespace larkspan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::array kStatuses{200, 200, 200, 204, 302, 400, 401, 403,
                                        404, 409, 429, 499, 500, 503, 504, 0};
  if (size == 0)
    return 0;
  const int status = kStatuses[data[0] % kStatuses.size()];
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  try {
    decodeCallableResponse(status, text);
    FUZZ_CHECK(status == 200);
  } catch (const WindowsFunctionsException& failure) {
    FUZZ_CHECK(!failure.code().isEmpty());
  } catch (const CallableReplyFormatError&) {
  }
  return 0;
}
