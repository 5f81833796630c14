#pragma once

#include <QString>

#include <functional>

namespace larkspan {

// A fresh id of 20 characters from A-Z, a-z and 0-9, each drawn uniformly from the operating system's
// cryptographically secure random source (about 119 bits). No structure, no time component. Never fails.
// A request keeps its id across retries so the backend can recognise a repeat.
QString newClientId();

// The same from a source of random bytes: bytes are taken until 20 have fallen below 248 (= 4 x 62), so that
// each character is uniform. For tests of the draw.
QString clientIdFrom(const std::function<quint8()>& nextByte);

}  // namespace larkspan
