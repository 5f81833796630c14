#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <ostream>

#include "core/theme/app_theme.h"

inline void PrintTo(const QColor& color, std::ostream* os) {
  *os << color.name(QColor::HexArgb).toStdString();
}

namespace larkspan {
inline void PrintTo(const Outline& outline, std::ostream* os) {
  *os << outline.width << "px " << outline.color.name(QColor::HexArgb).toStdString();
}
}  // namespace larkspan

namespace larkspan::testing {

// Installs the app theme on the test program's application (idempotent), as the root view does.
inline AppThemePtr useAppTheme() {
  static const AppThemePtr theme = std::make_shared<const AppTheme>(buildAppTheme());
  applyAppTheme(*static_cast<QApplication*>(QCoreApplication::instance()), theme);
  return theme;
}

inline bool closeTo(const QColor& a, const QColor& b, int tolerance = 12) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

inline std::string describe(const QColor& c) {
  return c.name(QColor::HexArgb).toStdString();
}

inline QColor pixel(const QImage& image, int x, int y) {
  return image.pixelColor(x, y);
}

// The colour in `area` that differs most from `background`: the ink of text or a glyph drawn there.
inline QColor inkIn(const QImage& image, const QRect& area, const QColor& background) {
  QColor best = background;
  int bestDistance = -1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      const int d = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue());
      if (d > bestDistance) {
        bestDistance = d;
        best = c;
      }
    }
  }
  return best;
}

}  // namespace larkspan::testing
