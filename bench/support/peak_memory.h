#pragma once

// Resident memory of this process from /proc (Linux), for the benchmarks that report a peak: reset the peak,
// run, read it back. -1 where the figure cannot be read.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace larkspan::bench {

namespace detail {
inline qint64 statusKiB(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  const QByteArray name(field);
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(name))
      return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}
}  // namespace detail

// Peak resident memory in KiB since the last reset.
inline qint64 peakRssKiB() {
  return detail::statusKiB("VmHWM:");
}
inline qint64 currentRssKiB() {
  return detail::statusKiB("VmRSS:");
}
inline void resetPeakRss() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly))
    clear.write("5");
}

}  // namespace larkspan::bench
