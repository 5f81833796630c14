#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>
#include <chrono>
#include <utility>
#include <vector>

#include "tests/support/recording_message_host.h"
#include "tests/ui/theme/theme_test_support.h"

namespace larkspan::testing {

// The bounding box of the pixels in `area` that are within `tolerance` of `color` (null when none are).
inline QRect pixelsNear(const QImage& image, const QColor& color, QRect area = {}, int tolerance = 10) {
  if (area.isNull())
    area = image.rect();
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (closeTo(image.pixelColor(x, y), color, tolerance))
        box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

// The longest horizontal run of pixels near `color` in `area`.
inline int longestRun(const QImage& image, const QColor& color, const QRect& area, int tolerance = 10) {
  int best = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    int run = 0;
    for (int x = area.left(); x <= area.right(); ++x) {
      run = closeTo(image.pixelColor(x, y), color, tolerance) ? run + 1 : 0;
      best = std::max(best, run);
    }
  }
  return best;
}

inline QImage grabImage(QWidget& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace larkspan::testing
