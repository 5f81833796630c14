/*
 * Judges the path by its text alone, without touching the disk: "a/b.ico" passes, while "a//b",
 * "a/" and "../b" fail on a segment.
 */
#include "platform/plugins/notification_area.h"

#include <QStringList>

#include <algorithm>

namespace plugins {

bool isAssetPathInside(const QString& asset) {
  if (asset.isEmpty() || asset.contains('\\') || asset.contains(':') || asset.startsWith('/'))
    return false;
  const QStringList segments = asset.split('/');
  return std::none_of(segments.begin(), segments.end(),
                      [](const QString& s) { return s.isEmpty() || s == "." || s == ".."; });
}

}  // namespace plugins
