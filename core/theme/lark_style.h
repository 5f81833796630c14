#pragma once

#include <QElapsedTimer>
#include <QProxyStyle>
#include <optional>

#include "core/theme/app_theme.h"

class QAbstractButton;

namespace larkspan {

// Which of the theme's three button looks a QPushButton takes. Without a kind set, a flat button is a text
// button and any other a primary (filled) button.
enum class ButtonKind { Primary, Outlined, Text };

void setButtonKind(QAbstractButton* button, ButtonKind kind);
ButtonKind buttonKind(const QWidget* button);

// Gives one button its own look (e.g. the theme's text button in muted text with no padding), or with
// nullopt returns it to the theme's look for its kind.
void setButtonStyle(QAbstractButton* button, std::optional<ButtonStyle> style);
// The look a button is painted with: its own, else the theme's for its kind.
ButtonStyle effectiveButtonStyle(const QWidget* button);

// Marks a text field (QLineEdit, QTextEdit, QPlainTextEdit, QComboBox) as showing an error: its border turns
// light accent, 2 px while focused.
void setFieldError(QWidget* field, bool error);
bool hasFieldError(const QWidget* field);

// The state set of a style option: disabled, selected (checked, on or selected), focused, hovered, pressed.
ControlStates controlStates(const QStyleOption& option);

// Paints Qt's own controls by the theme in effect for each widget (AppTheme::of), over Fusion:
// - push buttons by their ButtonStyle: no fill, an outline only where the look has one, text colour by state,
//   the visible box centred in a hit area padded to 48;
// - tool buttons as icon buttons (tinted icon, focus outline, 48 hit area);
// - line edits, text edits and combo boxes as filled text fields (one line 44 high), check boxes, radio
//   buttons, scroll bars (thumb only), menus, tooltips, progress bars and tab bars by their looks.
// Nothing is shaded, elevated or tinted on hover or press; no focus rectangles are drawn (FocusRing marks
// focus). Buttons and check boxes take focus from the keyboard only, not from clicks.
// Icons of buttons, tool buttons and menu items are tinted to the text colour: they are expected to be
// single-colour glyphs.
class LarkStyle : public QProxyStyle {
  Q_OBJECT

 public:
  LarkStyle();

  void polish(QWidget* widget) override;
  void unpolish(QWidget* widget) override;
  using QProxyStyle::polish;
  using QProxyStyle::unpolish;
  QPalette standardPalette() const override;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                       const QWidget* widget) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void drawPushButtonBevel(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
  void drawPushButtonLabel(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
  void drawToolButton(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
  void drawFieldFrame(const QRectF& rect, ControlStates states, QPainter* painter,
                      const QWidget* widget) const;
  void drawCheckBox(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
  void drawRadioButton(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
  void drawScrollBar(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
  void drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
  void drawProgressBar(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
  void drawTabShape(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
  void drawTabLabel(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
  void drawComboBox(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
  QRect scrollBarRect(const QStyleOptionComplex* option, SubControl subControl) const;

  QElapsedTimer clock_;  // phase of the busy progress bar
};

}  // namespace larkspan
