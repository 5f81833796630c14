/*
 * Decodes the arguments from index 1 on, with a fresh decoder for each so that one argument's
 * error cannot blank the next.
 */
#include "host/linux/command_line.h"

#include <QStringDecoder>

namespace larkspan::host {

QStringList commandLineArgumentsUtf8(int argc, const char* const* argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) {
    // Stateless counts a sequence cut off at the end as an error instead of waiting for more
    // bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(argv[i]));
    arguments.append(decoder.hasError() ? QString() : text);
  }
  return arguments;
}

}  // namespace larkspan::host
