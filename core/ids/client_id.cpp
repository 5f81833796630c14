#include "core/ids/client_id.h"

#include <QRandomGenerator>

#include <array>

namespace larkspan {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kAlphabetSize = 62;
constexpr int kLength = 20;
// The largest multiple of 62 that fits in a byte: bytes from here on would favour the first characters.
constexpr int kAcceptBelow = 248;

}  // namespace

QString clientIdFrom(const std::function<quint8()>& nextByte) {
  QString id;
  id.reserve(kLength);
  while (id.size() < kLength) {
    const quint8 byte = nextByte();
    if (byte < kAcceptBelow)
      id.append(QLatin1Char(kAlphabet[byte % kAlphabetSize]));
  }
  return id;
}

QString newClientId() {
  // QRandomGenerator::system() reads the operating system's CSPRNG; it is process-wide and made on first use.
  QRandomGenerator* source = QRandomGenerator::system();
  std::array<quint32, 8> words{};
  std::size_t used = words.size() * 4;
  return clientIdFrom([&]() -> quint8 {
    if (used == words.size() * 4) {
      source->fillRange(words.data(), words.size());
      used = 0;
    }
    const quint8 byte = static_cast<quint8>(words[used / 4] >> (8 * (used % 4)));
    ++used;
    return byte;
  });
}

}  // namespace larkspan
