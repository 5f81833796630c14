/*
 * Measures and paints Qt's standard widgets from the theme, handing what it does not cover to
 * Fusion. Qt lets the style polish a widget, then asks it for sizes and sub-rectangles and calls
 * the draw functions with a style option; the theme is looked up as they run rather than stored.
 * Measuring and drawing share helpers and constants, so a change on one side must be matched on
 * the other. Per-widget overrides (button kind, button style, field error) live in dynamic
 * properties on the widgets.
 */
#include "core/theme/lark_style.h"

#include "core/theme/focus_ring.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <memory>

// Lets setButtonStyle store the shared pointer in a QVariant. The macro has to stand outside the
// namespace and before the first use of the type in a variant.
Q_DECLARE_METATYPE(std::shared_ptr<const larkspan::ButtonStyle>)

namespace larkspan {

namespace {

// Dynamic property names for what is remembered per widget. Keeping it on the widget lets plain Qt
// classes carry it without subclassing, and it goes away with the widget.
const char* const kButtonKindProperty = "_larkspan_button_kind";
const char* const kButtonStyleProperty = "_larkspan_button_style";
const char* const kFieldErrorProperty = "_larkspan_field_error";
// Set by polish when it gave a text edit its margins, so that unpolish resets those and leaves an
// owner's margins alone.
const char* const kPaddedProperty = "_larkspan_padded";

// pixelMetric reports this as the frame width of text edits, and polish subtracts it from the
// content padding; both must use the same number or the text shifts.
constexpr int kTextEditFrameWidth = 2;  // room for the focused border

// Reserved in the combo box's size, cut from its edit field and used as the width of its arrow
// rectangle, so the three stay in step.
constexpr int kFieldArrowWidth = 32;  // the chevron area of a combo box
constexpr int kScrollBarExtent = 12;  // the thumb is inset 2 on each side
constexpr int kScrollBarThumbInset = 2;
constexpr int kScrollBarSliderMin = 24;
constexpr int kIndicatorLabelGap = 8;  // check box and radio button to their label
// This and the arrow width are added to an item's size in sizeFromContents and consumed again in
// drawMenuItem; changing only one use would make labels run into the arrow.
constexpr int kMenuCheckWidth = 24;
constexpr int kMenuArrowWidth = 16;
constexpr int kBusyPeriodMs = 1800;
constexpr int kAnimationFrameMs = 16;

AppThemePtr themeOf(const QWidget* widget) {
  return AppTheme::of(widget);
}

// Lets later repaints and size hints see a changed look: buttons drop their cached size hint on a style
// change.
void refreshLook(QWidget* widget) {
  // The event is delivered before sendEvent returns, so it can live on the stack. It goes first so
  // that the cached size hint is gone by the time updateGeometry makes the layout ask for a new
  // one.
  QEvent change(QEvent::StyleChange);
  QCoreApplication::sendEvent(widget, &change);
  widget->updateGeometry();
  widget->update();
}

// The two classes share no text-editing base, so both casts are needed. A null widget gives false.
bool isTextEdit(const QWidget* widget) {
  return qobject_cast<const QTextEdit*>(widget) != nullptr ||
         qobject_cast<const QPlainTextEdit*>(widget) != nullptr;
}

// True for the line edit inside an editable combo box or a spin box, whose frame belongs to the
// owner. Only the direct parent is looked at; a null widget or one without a parent gives false.
bool isEmbeddedLineEdit(const QWidget* widget) {
  const QWidget* parent = widget != nullptr ? widget->parentWidget() : nullptr;
  return parent != nullptr && (qobject_cast<const QComboBox*>(parent) != nullptr ||
                               qobject_cast<const QAbstractSpinBox*>(parent) != nullptr);
}

// Measuring in sizeFromContents and drawing through pushButtonFrame both take the font from here,
// so the text is drawn in the font its room was computed for.
QFont buttonFont(const ButtonStyle& style, const QWidget* widget) {
  // An owner's own font wins over the look's.
  return widget != nullptr && widget->testAttribute(Qt::WA_SetFont) ? widget->font() : style.textStyle.font;
}

// Recolours an icon to one flat colour: SourceIn keeps the alpha of the pixels already there and
// replaces their colour, so a many-coloured icon becomes a silhouette.
QPixmap tintedPixmap(const QIcon& icon, const QSize& size, qreal dpr, const QColor& color) {
  QPixmap pixmap = icon.pixmap(size, dpr);
  // An icon can have nothing to give for this size, and QPainter cannot paint on a null pixmap, so
  // the null pixmap goes back as it is.
  if (pixmap.isNull()) {
    return pixmap;
  }
  QPainter tint(&pixmap);
  tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
  // The rectangle is in device pixels while the painter works in logical ones. At a ratio of 2 an
  // 18 px icon has 36 pixels a side, so the fill covers more than the icon and is clipped to it.
  tint.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
  return pixmap;
}

qreal devicePixelRatio(const QWidget* widget) {
  return widget != nullptr ? widget->devicePixelRatioF() : qApp->devicePixelRatio();
}

// Draws an open arrow centred in `box`, scaled by the shorter side: a 16 by 32 box gives s = 4, so
// a down chevron is 8 wide and 4 high. A direction other than up, left or right, NoArrow included,
// comes out as down.
void drawChevron(QPainter* painter, const QRectF& box, Qt::ArrowType direction, const QColor& color) {
  const qreal s = std::min(box.width(), box.height()) / 4;
  const QPointF c = box.center();
  QPolygonF points;
  switch (direction) {
    case Qt::UpArrow:
      points << QPointF(c.x() - s, c.y() + s / 2) << QPointF(c.x(), c.y() - s / 2)
             << QPointF(c.x() + s, c.y() + s / 2);
      break;
    case Qt::LeftArrow:
      points << QPointF(c.x() + s / 2, c.y() - s) << QPointF(c.x() - s / 2, c.y())
             << QPointF(c.x() + s / 2, c.y() + s);
      break;
    case Qt::RightArrow:
      points << QPointF(c.x() - s / 2, c.y() - s) << QPointF(c.x() + s / 2, c.y())
             << QPointF(c.x() - s / 2, c.y() + s);
      break;
    default:
      points << QPointF(c.x() - s, c.y() - s / 2) << QPointF(c.x(), c.y() + s / 2)
             << QPointF(c.x() + s, c.y() - s / 2);
      break;
  }
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter->setBrush(Qt::NoBrush);
  painter->drawPolyline(points);
  painter->restore();
}

void fillRounded(QPainter* painter, const QRectF& rect, qreal radius, const QColor& color) {
  // A fully transparent colour means no fill, so the painter is left untouched.
  if (color.alpha() == 0) {
    return;
  }
  // Limiting the radius to half the shorter side turns an oversized one into a pill: a radius of
  // 100 on a 120 by 40 rectangle becomes 20.
  const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(color);
  painter->drawRoundedRect(rect, r, r);
  painter->restore();
}

// The height of a button's visible box: the text line plus padding, at least the look's minimum height.
qreal buttonVisualHeight(const ButtonStyle& style, const QFont& font, const QSize& iconSize, bool hasIcon,
                         const VisualDensity& density) {
  // Takes the larger of the look's line height and the font's real height, so an owner's bigger
  // font is not cut off.
  const qreal line = std::max(style.textStyle.lineHeightPixels(), QFontMetricsF(font).height());
  const qreal content = std::max(line, hasIcon ? static_cast<qreal>(iconSize.height()) : 0.0);
  // Density changes the top and the bottom padding separately, neither below zero, but the minimum
  // height only once. With a line of 20, paddings of 10, a minimum of 40 and dy = -4, the content
  // needs 20 + 6 + 6 = 32 and the result is the minimum, 36.
  const qreal vertical = std::max<qreal>(0, style.padding.top() + density.dy()) +
                         std::max<qreal>(0, style.padding.bottom() + density.dy());
  return std::max(style.minimumSize.height() + density.dy(), content + vertical);
}

// The visible box of a button inside its (possibly padded) widget rect: full width, its own height, centred
// vertically on whole pixels so 1-px outlines stay crisp.
QRectF buttonVisualRect(const QRect& rect, qreal visualHeight) {
  // The small subtraction before rounding up keeps a floating-point leftover such as 40.0000001
  // from becoming 41. The box never gets taller than the widget.
  const int height = std::min(rect.height(), static_cast<int>(std::ceil(visualHeight - 0.001)));
  // Integer division keeps the top on a whole pixel: a box of 37 in a widget of 48 leaves 11 and
  // starts 5 below the top.
  const int top = rect.top() + (rect.height() - height) / 2;
  return QRectF(rect.left(), top, rect.width(), height);
}

}  // namespace

// ---- Per-widget settings ----

void setButtonKind(QAbstractButton* button, ButtonKind kind) {
  // The kind is stored as a plain int, which buttonKind casts back. refreshLook follows because
  // another kind may have another padding, and so another size.
  button->setProperty(kButtonKindProperty, static_cast<int>(kind));
  refreshLook(button);
}

// A kind set through setButtonKind wins. Without one, a flat QPushButton counts as a text button
// and any other widget, null included, as primary.
ButtonKind buttonKind(const QWidget* button) {
  if (button == nullptr) {
    return ButtonKind::Primary;
  }
  const QVariant kind = button->property(kButtonKindProperty);
  if (kind.isValid()) {
    return static_cast<ButtonKind>(kind.toInt());
  }
  const auto* push = qobject_cast<const QPushButton*>(button);
  return push != nullptr && push->isFlat() ? ButtonKind::Text : ButtonKind::Primary;
}

// Gives one button its own style, ahead of its kind and the theme. The style is held through a
// shared pointer to const, so copies of the variant share one object that cannot be changed
// through them.
void setButtonStyle(QAbstractButton* button, std::optional<ButtonStyle> style) {
  if (style) {
    button->setProperty(kButtonStyleProperty,
                        QVariant::fromValue(std::make_shared<const ButtonStyle>(std::move(*style))));
  } else {
    // Writing an invalid QVariant removes a dynamic property, so effectiveButtonStyle goes back to
    // the theme for this button.
    button->setProperty(kButtonStyleProperty, QVariant());
  }
  refreshLook(button);
}

// Looks for the button's own style first and then for the theme's style of its kind. It returns a
// copy, so the caller may keep the result after the theme has been replaced.
ButtonStyle effectiveButtonStyle(const QWidget* button) {
  if (button != nullptr) {
    const QVariant own = button->property(kButtonStyleProperty);
    if (own.isValid()) {
      if (const auto style = own.value<std::shared_ptr<const ButtonStyle>>()) {
        return *style;
      }
    }
  }
  const AppThemePtr theme = themeOf(button);
  // No default label, so a compiler can point out a kind added to the enum and not handled here. A
  // stored number that matches no kind ends up as primary below.
  switch (buttonKind(button)) {
    case ButtonKind::Outlined:
      return theme->outlinedButton;
    case ButtonKind::Text:
      return theme->textButton;
    case ButtonKind::Primary:
      break;
  }
  return theme->primaryButton;
}

void setFieldError(QWidget* field, bool error) {
  // Unchanged values return early and cause no repaint, so callers may set the error on every
  // validation pass.
  if (hasFieldError(field) == error) {
    return;
  }
  field->setProperty(kFieldErrorProperty, error);
  // A repaint is enough: the error state changes only how the frame is drawn, and no size in this
  // style depends on it.
  field->update();
}

// A widget on which the property was never set gives an invalid variant, which reads as false.
bool hasFieldError(const QWidget* field) {
  return field != nullptr && field->property(kFieldErrorProperty).toBool();
}

// Translates Qt's option flags into the states the looks are asked with. Several can be set
// together, and Disabled comes from the absence of State_Enabled.
ControlStates controlStates(const QStyleOption& option) {
  ControlStates states;
  if (!(option.state & QStyle::State_Enabled)) {
    states |= ControlState::Disabled;
  }
  // On and Selected are merged here, though Selected may describe something around the control,
  // such as a chosen row. Callers for which that has no meaning mask the bit out, and check boxes
  // and radio buttons set it again from State_On.
  if (option.state & (QStyle::State_On | QStyle::State_Selected)) {
    states |= ControlState::Selected;
  }
  if (option.state & QStyle::State_HasFocus) {
    states |= ControlState::Focused;
  }
  if (option.state & QStyle::State_MouseOver) {
    states |= ControlState::Hovered;
  }
  if (option.state & QStyle::State_Sunken) {
    states |= ControlState::Pressed;
  }
  return states;
}

// The states of a control whose focus shows as an outline (buttons, check boxes, icon buttons): focus
// counts only in the keyboard highlight mode, as for a FocusRing. A field's focused border is its look, not
// a mark of keyboard focus, and keeps controlStates.
ControlStates outlineStates(const QStyleOption& option) {
  ControlStates states = controlStates(option);
  // The mode is read at paint time and not remembered. FocusHighlight::setMode repaints the
  // focused widget on a change, which brings a control that has focus back through here.
  if (FocusHighlight::instance()->mode() != FocusHighlightMode::Keyboard) {
    states &= ~ControlStates(ControlState::Focused);
  }
  return states;
}

// ---- The style ----

LarkStyle::LarkStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
  setObjectName(QStringLiteral("larkspan"));
  // Started once and used for the phase of busy progress bars, so those drawn by this style move
  // in step.
  clock_.start();
}

namespace {

// What both halves of a push button are drawn from: its style, font and states (a push button shows no
// selection), and the drawn rectangle inside its padded hit area.
struct PushButtonFrame {
  ButtonStyle style;
  QFont font;
  ControlStates states;
  QRectF visual;
};

// Called by both the bevel and the label, so the outline and the text agree on style and geometry.
// The font and the rectangle are filled in after the braces because they are computed from the
// style already in the frame.
PushButtonFrame pushButtonFrame(const QStyleOptionButton& button, const QWidget* widget) {
  PushButtonFrame frame{
      effectiveButtonStyle(widget), {}, outlineStates(button) & ~ControlStates(ControlState::Selected), {}};
  frame.font = buttonFont(frame.style, widget);
  frame.visual = buttonVisualRect(
      button.rect, buttonVisualHeight(frame.style, frame.font, button.iconSize, !button.icon.isNull(),
                                      themeOf(widget)->visualDensity));
  return frame;
}

}  // namespace

QPalette LarkStyle::standardPalette() const {
  // Null stands for no particular widget, so this palette does not follow a theme set on one part
  // of the window tree.
  return themeOf(nullptr)->palette();
}

// Prepares a widget the first time this style takes it on. Qt may call it again for the same
// widget, so each step has to bear repeating; unpolish undoes what is done to text edits.
void LarkStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  // Qt's tooltip label is a private class with no public header to cast to, hence the check by
  // class name.
  if (qobject_cast<QMenu*>(widget) != nullptr || widget->inherits("QTipLabel")) {
    // Rounded panels need see-through corners; nothing of ours casts a shadow. Frameless keeps Qt from
    // adding title-bar hints to the popup's flags.
    widget->setAttribute(Qt::WA_TranslucentBackground);
    const Qt::WindowFlags wanted = Qt::NoDropShadowWindowHint | Qt::FramelessWindowHint;
    // setWindowFlags may hide the widget and re-create its window, so it is called only when one
    // of the flags is missing.
    if ((widget->windowFlags() & wanted) != wanted) {
      widget->setWindowFlags(widget->windowFlags() | wanted);
    }
  }
  if (qobject_cast<QAbstractButton*>(widget) != nullptr || qobject_cast<QLineEdit*>(widget) != nullptr ||
      qobject_cast<QComboBox*>(widget) != nullptr || qobject_cast<QTabBar*>(widget) != nullptr ||
      qobject_cast<QScrollBar*>(widget) != nullptr) {
    // Makes Qt repaint the widget when the mouse enters or leaves. Without it the Hovered state
    // would show only after some other repaint.
    widget->setAttribute(Qt::WA_Hover);
  }
  if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
    tabs->setExpanding(false);  // tabs sit at the start
  }
  if (isTextEdit(widget)) {
    // The field's rounded fill is painted by its frame; a filled viewport would square its corners.
    static_cast<QAbstractScrollArea*>(widget)->viewport()->setAutoFillBackground(false);
    // Serves eventFilter below. Installing the same filter again does not make it run twice, so
    // repeated polishing is harmless.
    widget->installEventFilter(this);
    // The field's content padding, less the frame and the document's own margin, unless the owner set
    // margins of its own.
    if (widget->contentsMargins().isNull()) {
      // Both classes have document(), but not through a common base, so the cast has to follow the
      // actual type.
      const QTextDocument* document = qobject_cast<QTextEdit*>(widget) != nullptr
                                          ? static_cast<QTextEdit*>(widget)->document()
                                          : static_cast<QPlainTextEdit*>(widget)->document();
      const AppThemePtr theme = themeOf(widget);
      const QMarginsF& padding = theme->textField.contentPadding;
      // The frame and the document margin already keep the text this far from the edge. With a
      // padding of 16 and Qt's default document margin of 4, inner is 2 + 4 = 6 and the widget's
      // own margin becomes 10. A padding smaller than inner gives 0, not a negative margin.
      const int inner = kTextEditFrameWidth + static_cast<int>(std::lround(document->documentMargin()));
      const int h = std::max(0, static_cast<int>(std::lround(padding.left())) - inner);
      const int v = std::max(0, static_cast<int>(std::lround(padding.top())) - inner);
      widget->setContentsMargins(h, v, h, v);
      // Marks the margins as the style's own. On a later polish they are no longer zero, so the
      // block is skipped and the padding is not added twice.
      widget->setProperty(kPaddedProperty, true);
    }
  }
}

void LarkStyle::unpolish(QWidget* widget) {
  // Hands a text edit back with its viewport filled and without the filter, so that the next style
  // starts from Qt's usual state.
  if (isTextEdit(widget)) {
    static_cast<QAbstractScrollArea*>(widget)->viewport()->setAutoFillBackground(true);
    widget->removeEventFilter(this);
    // Resets the margins only where polish set them, and drops the mark so that a later polish can
    // compute them anew.
    if (widget->property(kPaddedProperty).toBool()) {
      widget->setContentsMargins(0, 0, 0, 0);
      widget->setProperty(kPaddedProperty, QVariant());
    }
  }
  QProxyStyle::unpolish(widget);
}

bool LarkStyle::eventFilter(QObject* watched, QEvent* event) {
  // Reaches this filter for the text edits polish installed it on. The event is only observed: the
  // base class result is returned, so the widget still handles its focus change.
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
    // A text edit's border shows focus, but Qt repaints only its viewport on focus changes.
    if (auto* widget = qobject_cast<QWidget*>(watched)) {
      widget->update();
    }
  }
  return QProxyStyle::eventFilter(watched, event);
}

// ---- Primitives ----

void LarkStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
  const AppThemePtr theme = themeOf(widget);
  // These elements draw nothing, either because the look has no such part or because another
  // function paints it: button outlines come from the bevel and tool button functions, the line
  // edit's border comes with its panel, and focus is shown by outlines or a FocusRing.
  switch (element) {
    case PE_FrameFocusRect:
    case PE_FrameDefaultButton:
    case PE_PanelButtonCommand:
    case PE_PanelButtonBevel:
    case PE_FrameButtonBevel:
    case PE_PanelButtonTool:
    case PE_FrameButtonTool:
    case PE_FrameMenu:
    case PE_FrameLineEdit:
    case PE_PanelScrollAreaCorner:
    case PE_PanelItemViewItem:  // list rows have no tile colour, selected or not
    case PE_PanelItemViewRow:
    case PE_FrameTabWidget:
    case PE_FrameStatusBarItem:
      return;
    case PE_PanelLineEdit: {
      const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
      if (isEmbeddedLineEdit(widget) || frame == nullptr || frame->lineWidth <= 0) {
        return;  // frameless: the owner draws around it
      }
      // Selected is removed because a field has no selected look; the error mark comes from the
      // widget's property, as Qt has no option flag for it.
      ControlStates states = controlStates(*option) & ~ControlStates(ControlState::Selected);
      if (hasFieldError(widget)) {
        states |= ControlState::Error;
      }
      drawFieldFrame(option->rect, states, painter, widget);
      return;
    }
    case PE_IndicatorCheckBox:
      drawCheckBox(option, painter, widget);
      return;
    case PE_IndicatorRadioButton:
      drawRadioButton(option, painter, widget);
      return;
    case PE_PanelMenu:
      paintSurface(*painter, QRectF(option->rect), theme->popupMenu);
      return;
    case PE_PanelTipLabel:
      paintSurface(*painter, QRectF(option->rect), theme->tooltip.surface);
      return;
    case PE_FrameTabBarBase: {
      // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the edge. For
      // a bar at 0 with a height of 48, bottom is 47 and a line of 1 fills the row from 47 to 48.
      const QRectF line(option->rect.left(), option->rect.bottom() + 1 - theme->tabBar.baseLineHeight,
                        option->rect.width(), theme->tabBar.baseLineHeight);
      painter->fillRect(line, theme->tabBar.baseLineColor);
      return;
    }
    case PE_IndicatorArrowUp:
    case PE_IndicatorArrowDown:
    case PE_IndicatorArrowLeft:
    case PE_IndicatorArrowRight: {
      // Maps the primitive to a chevron direction; down is what remains after the three tests,
      // since the case labels let in only four elements.
      const Qt::ArrowType direction = element == PE_IndicatorArrowUp      ? Qt::UpArrow
                                      : element == PE_IndicatorArrowLeft  ? Qt::LeftArrow
                                      : element == PE_IndicatorArrowRight ? Qt::RightArrow
                                                                          : Qt::DownArrow;
      const bool enabled = option->state & State_Enabled;
      drawChevron(painter, QRectF(option->rect), direction,
                  enabled ? theme->iconButton.restColor : theme->iconButton.disabledColor);
      return;
    }
    default:
      QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
}

void LarkStyle::drawFieldFrame(const QRectF& rect, ControlStates states, QPainter* painter,
                               const QWidget* widget) const {
  const AppThemePtr theme = themeOf(widget);
  const TextFieldLook& look = theme->textField;
  // Line edits, text edits and combo boxes all draw their box here, so they look alike. The fill
  // comes first so that the border is painted over its edge and not under it.
  fillRounded(painter, rect, look.radius, look.fill);
  strokeInside(*painter, rect, look.radius, look.border(states));
}

// Draws the box and its mark centred in the option's rectangle, which is the indicator alone and
// not the label.
void LarkStyle::drawCheckBox(const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
  const AppThemePtr theme = themeOf(widget);
  const CheckBoxLook& look = theme->checkBox;
  // State_Selected may come from a chosen row around the box, so the bit is cleared first and set
  // again only when the box itself is ticked or partly ticked.
  ControlStates states = outlineStates(*option) & ~ControlStates(ControlState::Selected);
  const bool ticked = option->state & State_On;
  const bool partial = option->state & State_NoChange;
  if (ticked || partial) {
    states |= ControlState::Selected;
  }
  const QRectF box(option->rect.x() + (option->rect.width() - look.size) / 2,
                   option->rect.y() + (option->rect.height() - look.size) / 2, look.size, look.size);
  fillRounded(painter, box, look.radius, look.fill(states));
  strokeInside(*painter, box, look.radius, look.outline(states));
  if (!ticked && !partial) {
    return;
  }
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(look.checkmarkColor(states), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const qreal s = look.size;
  // Partial is tested before ticked, so an option with both flags shows the dash, which leaves
  // 0.28 of the size free on each side.
  if (partial) {
    painter->drawLine(QPointF(box.left() + s * 0.28, box.center().y()),
                      QPointF(box.right() - s * 0.28, box.center().y()));
  } else {
    QPolygonF mark;
    // The tick's corners are fractions of the box, so it scales with the size. In a box of 20 they
    // lie at (5, 10.4), (8.6, 14) and (15.2, 6.6).
    mark << QPointF(box.left() + s * 0.25, box.top() + s * 0.52)
         << QPointF(box.left() + s * 0.43, box.top() + s * 0.70)
         << QPointF(box.left() + s * 0.76, box.top() + s * 0.33);
    painter->drawPolyline(mark);
  }
  painter->restore();
}

void LarkStyle::drawRadioButton(const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
  const AppThemePtr theme = themeOf(widget);
  const RadioLook& look = theme->radio;
  // As with the check box, only State_On decides whether the button counts as selected, not a
  // selection around it.
  ControlStates states = outlineStates(*option) & ~ControlStates(ControlState::Selected);
  const bool on = option->state & State_On;
  if (on) {
    states |= ControlState::Selected;
  }
  const QColor color = look.fill(states);
  const QRectF box(option->rect.x() + (option->rect.width() - look.size) / 2,
                   option->rect.y() + (option->rect.height() - look.size) / 2, look.size, look.size);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(color, 2));
  painter->setBrush(Qt::NoBrush);
  // The pen is 2 wide and centred on its path, so moving the path in by 1 puts the ring's outer
  // edge on the edge of the box instead of outside it.
  painter->drawEllipse(box.adjusted(1, 1, -1, -1));
  if (on) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    // The last two arguments are radii, so the dot is half as wide as the box: 10 across for a
    // size of 20.
    painter->drawEllipse(box.center(), look.size / 4, look.size / 4);
  }
  painter->restore();
}

// ---- Controls ----

void LarkStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
  // Cases that return are drawn completely here; a break hands the element to the base style at
  // the end.
  switch (element) {
    // The bevel goes first so that the label lies over it. Both halves can also be asked for one
    // at a time and then give the same result.
    case CE_PushButton:
      drawPushButtonBevel(option, painter, widget);
      drawPushButtonLabel(option, painter, widget);
      return;
    case CE_PushButtonBevel:
      drawPushButtonBevel(option, painter, widget);
      return;
    case CE_PushButtonLabel:
      drawPushButtonLabel(option, painter, widget);
      return;
    // The base style must not add a focus mark of its own, as a FocusRing paints its overlay
    // itself.
    case CE_FocusFrame:
      return;
    case CE_MenuItem:
      drawMenuItem(option, painter, widget);
      return;
    case CE_MenuEmptyArea:
    case CE_MenuBarEmptyArea:
      return;
    case CE_ProgressBar:
      drawProgressBar(option, painter, widget);
      return;
    case CE_TabBarTabShape:
      drawTabShape(option, painter, widget);
      return;
    case CE_TabBarTabLabel:
      drawTabLabel(option, painter, widget);
      return;
    case CE_ShapedFrame: {
      const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
      if (frame == nullptr) {
        break;
      }
      const AppThemePtr theme = themeOf(widget);
      // A text edit's frame is the visible field, so it gets the same box and error border as a
      // line edit. With NoFrame it falls to the switch below and shows nothing.
      if (isTextEdit(widget) && frame->frameShape != QFrame::NoFrame) {
        ControlStates states = controlStates(*option) & ~ControlStates(ControlState::Selected);
        if (hasFieldError(widget)) {
          states |= ControlState::Error;
        }
        drawFieldFrame(option->rect, states, painter, widget);
        return;
      }
      switch (frame->frameShape) {
        case QFrame::HLine: {
          // Centres the line on a pixel row. For a rectangle 3 high at 0 the integer centre is 1,
          // so 1 + 0.5 - 0.5 = 1 and a line of thickness 1 fills that row exactly, without
          // blurring into its neighbours.
          const qreal y = option->rect.center().y() + 0.5 - theme->divider.thickness / 2;
          painter->fillRect(QRectF(option->rect.left(), y, option->rect.width(), theme->divider.thickness),
                            theme->divider.color);
          return;
        }
        case QFrame::VLine: {
          const qreal x = option->rect.center().x() + 0.5 - theme->divider.thickness / 2;
          painter->fillRect(QRectF(x, option->rect.top(), theme->divider.thickness, option->rect.height()),
                            theme->divider.color);
          return;
        }
        case QFrame::Box:
          strokeInside(*painter, QRectF(option->rect), 0, side(theme->colorScheme.outline));
          return;
        default:
          return;  // panels are flat: no bevels, no shading
      }
    }
    default:
      break;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void LarkStyle::drawPushButtonBevel(const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
  // The cast returns null when the option is of another type, and then nothing is drawn. The other
  // draw functions guard themselves in the same way.
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
  if (button == nullptr) {
    return;
  }
  const PushButtonFrame frame = pushButtonFrame(*button, widget);
  // A style may have no outline in some state, and then nothing is painted. A push button gets no
  // fill here either, so whatever lies behind it shows through.
  if (const auto outline = frame.style.outline(frame.states)) {
    strokeInside(*painter, frame.visual, frame.style.radius, *outline);
  }
}

void LarkStyle::drawPushButtonLabel(const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
  if (button == nullptr) {
    return;
  }
  // Works out the frame anew instead of taking it from the bevel, because Qt may ask for the label
  // alone.
  const PushButtonFrame frame = pushButtonFrame(*button, widget);
  const ButtonStyle& style = frame.style;
  const QFont& font = frame.font;
  const QRectF& visual = frame.visual;
  const QColor color = style.foreground(frame.states);
  // Only the side padding is applied. Text and icon are centred on the full height, so the
  // vertical padding matters only for the size.
  const QRectF content = visual.adjusted(style.padding.left(), 0, -style.padding.right(), 0);

  const QFontMetricsF metrics(font);
  const qreal gap = themeOf(widget)->tokens.value_or(LarkTokens::builtIn()).spaceSm;
  const bool hasIcon = !button->icon.isNull();
  const bool hasText = !button->text.isEmpty();
  // For measuring, the mnemonic marker is dropped: "&Save" is as wide as "Save".
  const QString plain = QString(button->text).remove(QLatin1Char('&'));
  // The extra pixel keeps rounding from eliding a text that fits exactly, and the limit keeps the
  // text inside the padding.
  const qreal textWidth = hasText ? std::min(metrics.horizontalAdvance(plain) + 1, content.width()) : 0;
  const qreal iconWidth = hasIcon ? button->iconSize.width() : 0;
  const qreal total = textWidth + iconWidth + (hasIcon && hasText ? gap : 0);
  // Centres icon, gap and text as one group. With 100 to fill, an icon of 18, a gap of 8 and a
  // text of 41 the total is 67 and the group starts 16.5 in. A group that is too wide starts at
  // the left padding.
  qreal x = content.left() + std::max<qreal>(0, (content.width() - total) / 2);

  if (hasIcon) {
    const QPixmap pixmap = tintedPixmap(button->icon, button->iconSize, devicePixelRatio(widget), color);
    const QSizeF shown = pixmap.deviceIndependentSize();
    // Whole logical positions keep the icon's edges from being smeared by interpolation. The size
    // used is the logical one, since on a dense screen the pixmap holds more pixels than that.
    painter->drawPixmap(QPointF(std::round(x), std::round(visual.center().y() - shown.height() / 2)), pixmap);
    x += iconWidth + gap;
  }
  if (hasText) {
    painter->save();
    painter->setFont(font);
    painter->setPen(color);
    const QRectF line(x, visual.top(), textWidth, visual.height());
    // The original text, with its marker, is elided so that the mnemonic can still be underlined;
    // the flag keeps the marker from counting towards the width.
    const QString text =
        metrics.elidedText(button->text, Qt::ElideRight, line.width() + 1, Qt::TextShowMnemonic);
    // The marker is hidden in either case; the style hint decides only whether the letter after it
    // is underlined.
    const int flags =
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine |
        (styleHint(SH_UnderlineShortcut, option, widget) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic);
    painter->drawText(line, flags, text);
    painter->restore();
  }
}

// Lays an item out from left to right as inset, check or icon column, label and shortcut, submenu
// arrow, inset. sizeFromContents adds up the same parts for CT_MenuItem, so a part added here
// needs room there.
void LarkStyle::drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (item == nullptr) {
    return;
  }
  const AppThemePtr theme = themeOf(widget);
  // The tokens are optional in a theme, with the built-in set as the fallback. The reference may
  // point into the theme, so `theme` has to live as long as it is used.
  const LarkTokens& t = theme->tokens ? *theme->tokens : LarkTokens::builtIn();
  const QRectF rect(option->rect);
  const qreal inset = t.spaceMd;
  if (item->menuItemType == QStyleOptionMenuItem::Separator) {
    // Rounded down so that a thin line starts on a whole pixel and stays sharp.
    const qreal y = std::floor(rect.center().y());
    painter->fillRect(QRectF(rect.left() + inset, y, rect.width() - 2 * inset, theme->divider.thickness),
                      theme->divider.color);
    return;
  }
  const bool enabled = item->state & State_Enabled;
  // A disabled item can be the current one while moving with the keys, yet it keeps its disabled
  // colour.
  const bool current = enabled && (item->state & State_Selected);
  // No tint marks the current item, only its text colour, as selected rows are marked.
  const QColor color = !enabled  ? theme->disabledColor
                       : current ? theme->listRow.selectedColor
                                 : theme->popupMenuTextStyle.color;
  qreal x = rect.left() + inset;
  // Decided by the menu's items together and not by this one alone: an item without a mark leaves
  // the column empty, and the labels stay aligned.
  const bool reserveCheck = item->menuHasCheckableItems || item->maxIconWidth > 0;
  if (reserveCheck) {
    const QRectF box(x, rect.top(), kMenuCheckWidth, rect.height());
    // The tick and the icon share one column, so a checked item shows its tick in place of its
    // icon.
    if (item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked) {
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      // Moved 4 to the left, the tick sits nearer the inset than the label. In a column of 24 the
      // centre goes from 12 to 8 and the tick runs from 3 to 13.
      const QPointF c = box.center() - QPointF(4, 0);
      painter->drawPolyline(QPolygonF()
                            << c + QPointF(-5, 0) << c + QPointF(-1.5, 3.5) << c + QPointF(5, -4));
      painter->restore();
    } else if (!item->icon.isNull()) {
      const QSize size(18, 18);
      const QPixmap pixmap = tintedPixmap(item->icon, size, devicePixelRatio(widget), color);
      // Starts at the left of the column; 9 is half the icon's height of 18 and centres it
      // vertically.
      painter->drawPixmap(QPointF(box.left(), std::round(box.center().y() - 9)), pixmap);
    }
    x += kMenuCheckWidth;
  }
  QString label = item->text;
  QString shortcut;
  // Qt passes the label and the shortcut in one string with a tab between them: "Open\tCtrl+O" is
  // split into "Open" and "Ctrl+O". Without a tab the whole text is the label.
  const qsizetype tab = label.indexOf(QLatin1Char('\t'));
  if (tab >= 0) {
    shortcut = label.mid(tab + 1);
    label = label.left(tab);
  }
  // The right edge for label and shortcut, kept clear of the arrow so that a submenu item's text
  // does not run under it.
  const qreal right =
      rect.right() - inset - (item->menuItemType == QStyleOptionMenuItem::SubMenu ? kMenuArrowWidth : 0);
  const LarkTextStyle style = theme->popupMenuTextStyle.withColor(color);
  painter->save();
  // A resolve mask other than zero means that some attribute of the font was set explicitly. Such
  // a font is used as it is, and otherwise the theme's.
  painter->setFont(item->font.resolveMask() != 0 ? item->font : style.font);
  painter->setPen(color);
  const int mnemonic =
      styleHint(SH_UnderlineShortcut, option, widget) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
  painter->drawText(QRectF(x, rect.top(), right - x, rect.height()),
                    Qt::AlignLeft | Qt::AlignVCenter | mnemonic, label);
  if (!shortcut.isEmpty()) {
    painter->setPen(enabled ? theme->hintColor : theme->disabledColor);
    // Drawn into the same rectangle as the label but aligned to the other side, so nothing keeps
    // the two apart except the width reserved when measuring.
    painter->drawText(QRectF(x, rect.top(), right - x, rect.height()), Qt::AlignRight | Qt::AlignVCenter,
                      shortcut);
  }
  painter->restore();
  if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
    const QRectF arrow(rect.right() - inset - kMenuArrowWidth, rect.top(), kMenuArrowWidth, rect.height());
    drawChevron(painter, arrow, option->direction == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow, color);
  }
}

void LarkStyle::drawProgressBar(const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
  if (bar == nullptr) {
    return;
  }
  const AppThemePtr theme = themeOf(widget);
  const ProgressLook& look = theme->progress;
  const bool horizontal = bar->state & State_Horizontal;
  const QRectF r(option->rect);
  // The bar is drawn at its minimum thickness, centred in whatever height a layout gives the widget.
  const qreal thickness = std::min(look.linearMinHeight, horizontal ? r.height() : r.width());
  const QRectF track = horizontal
                           ? QRectF(r.left(), r.center().y() + 0.5 - thickness / 2, r.width(), thickness)
                           : QRectF(r.center().x() + 0.5 - thickness / 2, r.top(), thickness, r.height());
  painter->fillRect(track, look.linearTrackColor);
  const qreal length = horizontal ? track.width() : track.height();
  qreal start = 0;
  qreal extent = 0;
  // Equal limits are how Qt marks a bar with no known end. Handling them here also keeps the other
  // branch from dividing by a span of zero.
  if (bar->minimum == bar->maximum) {
    // Busy: a segment a third of the track long sweeps across it.
    const qreal phase = static_cast<qreal>(clock_.elapsed() % kBusyPeriodMs) / kBusyPeriodMs;
    // The segment starts fully before the track and ends fully past it, so it slides in and out
    // without a jump. With a length of 300 the extent is 100 and the start runs from -100 to 300;
    // halfway through it is 100, the middle third.
    extent = length / 3;
    start = -extent + phase * (length + extent);
    if (widget != nullptr && widget->isVisible()) {
      QPointer<QWidget> target(const_cast<QWidget*>(widget));
      // Each painting asks for the next one a frame later, so the animation needs no timer of its
      // own. The chain ends once the bar is hidden or gets a real range. The widget is the timer's
      // context, so nothing fires after it is destroyed.
      QTimer::singleShot(kAnimationFrameMs, target, [target] {
        if (target) {
          target->update();
        }
      });
    }
  } else {
    // Widened before subtracting, because the difference of two ints may not fit in an int.
    const qreal span = static_cast<qreal>(bar->maximum) - bar->minimum;
    // QProgressBar::reset() puts the value one below the minimum; the clamp turns that into 0, and
    // the empty fill is then skipped below.
    const qreal fraction = std::clamp((static_cast<qreal>(bar->progress) - bar->minimum) / span, 0.0, 1.0);
    extent = length * fraction;
    // Inversion and a right-to-left layout each flip a horizontal bar, so both together cancel out
    // and it fills from the left again.
    const bool reversed = bar->invertedAppearance != (horizontal && option->direction == Qt::RightToLeft);
    start = reversed ? length - extent : 0;
    if (!horizontal) {
      // Replaces the start chosen above, as layout direction has no bearing on a vertical bar. At
      // 25 percent of a height of 200 the extent is 50 and the fill starts at 150, at the bottom.
      start = bar->invertedAppearance ? 0 : length - extent;  // vertical bars grow upwards
    }
  }
  // Cuts the segment to the track, which matters for the busy bar while it is entering or leaving.
  // Nothing remains at the two ends of the sweep.
  const qreal from = std::max<qreal>(0, start);
  const qreal to = std::min(length, start + extent);
  if (to <= from) {
    return;
  }
  const QRectF fill = horizontal ? QRectF(track.left() + from, track.top(), to - from, track.height())
                                 : QRectF(track.left(), track.top() + from, track.width(), to - from);
  painter->fillRect(fill, look.color);
}

void LarkStyle::drawTabShape(const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
  const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
  // Only the selected tab has a shape, the indicator line; the others show just their label.
  if (tab == nullptr || !(tab->state & State_Selected)) {
    return;
  }
  const AppThemePtr theme = themeOf(widget);
  const TabBarLook& look = theme->tabBar;
  const QRectF r(option->rect);
  // A tab's width includes empty space after its label. The indicator leaves it out and so spans
  // only the label; in a right-to-left layout that space lies on the left.
  const qreal width = std::max<qreal>(0, r.width() - look.labelTrailingSpace);
  const qreal left = option->direction == Qt::RightToLeft ? r.right() - width : r.left();
  painter->fillRect(QRectF(left, r.bottom() - look.indicatorHeight, width, look.indicatorHeight),
                    look.indicatorColor);
}

void LarkStyle::drawTabLabel(const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
  const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
  if (tab == nullptr) {
    return;
  }
  const AppThemePtr theme = themeOf(widget);
  const TabBarLook& look = theme->tabBar;
  const bool selected = tab->state & State_Selected;
  // A copy, so that the disabled colour can be put in without touching the theme.
  LarkTextStyle style = selected ? look.selectedLabelStyle : look.labelStyle;
  if (!(tab->state & State_Enabled)) {
    style.color = themeOf(widget)->disabledColor;
  }
  const QRectF r(option->rect);
  // The same cut as in drawTabShape, so the label sits exactly above its indicator.
  const qreal width = std::max<qreal>(0, r.width() - look.labelTrailingSpace);
  const qreal left = option->direction == Qt::RightToLeft ? r.right() - width : r.left();
  drawTextLine(*painter, QRectF(left, r.top(), width, r.height()),
               QString(tab->text).remove(QLatin1Char('&')), style, Qt::AlignLeft);
}

// ---- Complex controls ----

void LarkStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                   QPainter* painter, const QWidget* widget) const {
  switch (control) {
    case CC_ToolButton:
      drawToolButton(option, painter, widget);
      return;
    case CC_ScrollBar:
      drawScrollBar(option, painter, widget);
      return;
    case CC_ComboBox:
      drawComboBox(option, painter, widget);
      return;
    default:
      QProxyStyle::drawComplexControl(control, option, painter, widget);
  }
}

void LarkStyle::drawToolButton(const QStyleOptionComplex* option, QPainter* painter,
                               const QWidget* widget) const {
  const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
  if (tool == nullptr) {
    return;
  }
  const AppThemePtr theme = themeOf(widget);
  const IconButtonLook& look = theme->iconButton;
  const ControlStates states = outlineStates(*option);
  const QColor color = look.foreground(states);
  const QRectF r(option->rect);
  // A button without text counts as icon-only whatever its style says, and sizeFromContents makes
  // the same choice, so a square button also gets a round outline.
  const bool iconOnly = tool->text.isEmpty() || tool->toolButtonStyle == Qt::ToolButtonIconOnly;

  // The drawn circle (or pill, with text) sits centred in the padded hit area.
  QRectF visual = r;
  if (iconOnly) {
    // The circle shrinks with the button when a layout gives it less than the look's size, and so
    // is not cut off.
    const qreal side = std::min({look.visualSize, r.width(), r.height()});
    visual = QRectF(r.center().x() + 0.5 - side / 2, r.center().y() + 0.5 - side / 2, side, side);
  } else if (r.height() > look.visualSize) {
    // With text the shape keeps the full width and only its height is limited. Rounding the offset
    // down keeps its top on a whole pixel.
    visual = QRectF(r.left(), r.top() + std::floor((r.height() - look.visualSize) / 2), r.width(),
                    look.visualSize);
  }
  if (const auto outline = look.outline(states)) {
    strokeInside(*painter, visual, look.radius, *outline);
  }

  const bool hasIcon = !tool->icon.isNull() && tool->toolButtonStyle != Qt::ToolButtonTextOnly;
  const bool hasArrow = tool->features & QStyleOptionToolButton::Arrow;
  // An option without a valid icon size falls back to the size the look names.
  const QSize iconSize = tool->iconSize.isValid() ? tool->iconSize : QSize(look.iconSize, look.iconSize);
  const LarkTextStyle textStyle = theme->textTheme.bodyMedium.withColor(color);
  const qreal textWidth = iconOnly ? 0 : QFontMetricsF(textStyle.font).horizontalAdvance(tool->text);
  const qreal gap = iconOnly ? 0 : theme->tokens.value_or(LarkTokens::builtIn()).spaceSm;
  const qreal iconWidth = hasIcon || hasArrow ? iconSize.width() : 0;
  qreal x = visual.center().x() - (iconWidth + gap + textWidth) / 2;
  // An arrow takes the place of the icon when a button has both.
  if (hasArrow) {
    drawChevron(painter,
                QRectF(x, visual.center().y() - iconSize.height() / 2.0, iconSize.width(), iconSize.height()),
                tool->arrowType, color);
  } else if (hasIcon) {
    const QPixmap pixmap = tintedPixmap(tool->icon, iconSize, devicePixelRatio(widget), color);
    const QSizeF shown = pixmap.deviceIndependentSize();
    painter->drawPixmap(QPointF(std::round(x + (iconWidth - shown.width()) / 2),
                                std::round(visual.center().y() - shown.height() / 2)),
                        pixmap);
  }
  if (!iconOnly) {
    drawTextLine(*painter, QRectF(x + iconWidth + gap, visual.top(), textWidth + 1, visual.height()),
                 tool->text, textStyle);
  }
}

void LarkStyle::drawScrollBar(const QStyleOptionComplex* option, QPainter* painter,
                              const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (bar == nullptr || bar->minimum == bar->maximum) {
    return;  // the track never shows, and there is nothing to scroll
  }
  const AppThemePtr theme = themeOf(widget);
  const ScrollBarLook& look = theme->scrollBar;
  ControlStates states;
  if (option->state & State_MouseOver) {
    states |= ControlState::Hovered;
  }
  // Sunken alone also holds while the groove is pressed, so the slider must be the active part for
  // the thumb to look dragged.
  if ((option->state & State_Sunken) && (bar->activeSubControls & SC_ScrollBarSlider)) {
    states |= ControlState::Dragged;
  }
  // subControlRect uses the same function, so the thumb is drawn where Qt's hit testing expects
  // it. The inset is only visual: of a width of 12 the thumb fills 8, while all 12 can be grabbed.
  const QRect slider = scrollBarRect(option, SC_ScrollBarSlider);
  const QRectF thumb = QRectF(slider).adjusted(kScrollBarThumbInset, kScrollBarThumbInset,
                                               -kScrollBarThumbInset, -kScrollBarThumbInset);
  fillRounded(painter, thumb, look.radius, look.thumb(states));
}

void LarkStyle::drawComboBox(const QStyleOptionComplex* option, QPainter* painter,
                             const QWidget* widget) const {
  const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
  if (combo == nullptr) {
    return;
  }
  const AppThemePtr theme = themeOf(widget);
  // Draws the field and its chevron but not the current text, which Qt asks for as a separate
  // control element.
  ControlStates states = controlStates(*option) & ~ControlStates(ControlState::Selected);
  if (hasFieldError(widget)) {
    states |= ControlState::Error;
  }
  if (combo->frame) {
    drawFieldFrame(option->rect, states, painter, widget);
  }
  const QRect arrow = subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget);
  // Taking 8 off each side of the 32 wide arrow area leaves 16, which gives a chevron 8 wide.
  drawChevron(
      painter, QRectF(arrow).adjusted(8, 8, -8, -8), Qt::DownArrow,
      states.testFlag(ControlState::Disabled) ? theme->iconButton.disabledColor : theme->textField.iconColor);
}

// The one place that divides up a scroll bar, for drawing as well as for hit testing. The option
// must be a QStyleOptionSlider, since the cast is not checked here; both callers check it first.
QRect LarkStyle::scrollBarRect(const QStyleOptionComplex* option, SubControl subControl) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  const QRect r = option->rect;
  const bool horizontal = bar->orientation == Qt::Horizontal;
  const int length = horizontal ? r.width() : r.height();
  int sliderLength = length;
  if (bar->maximum != bar->minimum) {
    const qint64 range = static_cast<qint64>(bar->maximum) - bar->minimum;
    // The slider takes the share of the groove that one page has of the whole content. With a
    // length of 200, a range of 300 and a page of 100 it is 100 * 200 / 400 = 50. The 64-bit
    // product avoids overflow with long documents.
    sliderLength = static_cast<int>((static_cast<qint64>(bar->pageStep) * length) / (range + bar->pageStep));
    // Keeps a slider for long content big enough to grab. The inner minimum matters for a bar
    // shorter than 24: std::clamp requires its lower bound not to exceed the upper one.
    sliderLength = std::clamp(sliderLength, std::min(kScrollBarSliderMin, length), length);
  }
  // Maps the position onto the free part of the groove. With 200 - 50 = 150 free, a position of
  // 150 in a range of 300 gives a start of 75.
  const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                            length - sliderLength, bar->upsideDown);
  // Builds a rectangle from a distance along the bar, so the cases below need not treat the two
  // orientations separately.
  const auto along = [&](int from, int size) {
    return horizontal ? QRect(r.left() + from, r.top(), size, r.height())
                      : QRect(r.left(), r.top() + from, r.width(), size);
  };
  QRect result;
  switch (subControl) {
    case SC_ScrollBarGroove:
      result = r;
      break;
    case SC_ScrollBarSlider:
      result = along(start, sliderLength);
      break;
    case SC_ScrollBarSubPage:
      result = along(0, start);
      break;
    case SC_ScrollBarAddPage:
      // The pages before and after the slider and the slider itself fill the groove without gaps:
      // 0 to 75, 75 to 125 and 125 to 200 in the example above.
      result = along(start + sliderLength, length - start - sliderLength);
      break;
    default:
      return QRect();  // no arrow buttons
  }
  // Mirrors a horizontal bar in a right-to-left layout. The parts of a vertical bar span its full
  // width and come back unchanged.
  return visualRect(option->direction, r, result);
}

// ---- Geometry ----

QSize LarkStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                  const QWidget* widget) const {
  // `size` is what Qt measured for the contents. Each case adds the look's padding or replaces the
  // measurement, and a break leaves the answer to the base style.
  const AppThemePtr theme = themeOf(widget);
  switch (type) {
    case CT_PushButton: {
      const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
      if (button == nullptr) {
        break;
      }
      const ButtonStyle style = effectiveButtonStyle(widget);
      const QFont font = buttonFont(style, widget);
      const VisualDensity& density = theme->visualDensity;
      const bool hasIcon = !button->icon.isNull();
      // Measured here and not taken from `size`, because Qt measures with the widget's font while
      // the label may be drawn in the look's.
      const qreal textWidth =
          button->text.isEmpty()
              ? 0
              : QFontMetricsF(font).horizontalAdvance(QString(button->text).remove(QLatin1Char('&')));
      const qreal iconWidth = hasIcon ? button->iconSize.width() : 0;
      const qreal gap = hasIcon && textWidth > 0 ? theme->tokens.value_or(LarkTokens::builtIn()).spaceSm : 0;
      // Only a positive density widens the side padding. A negative one lowers the minimum width
      // below but leaves the padding alone, so a compact button keeps its text clear of the edges.
      const qreal horizontal = std::max<qreal>(0, style.padding.left() + std::max<qreal>(0, density.dx())) +
                               std::max<qreal>(0, style.padding.right() + std::max<qreal>(0, density.dx()));
      qreal width =
          std::max(style.minimumSize.width() + density.dx(), textWidth + iconWidth + gap + horizontal);
      qreal height = buttonVisualHeight(style, font, button->iconSize, hasIcon, density);
      // Enlarges the widget and not the drawn button: buttonVisualRect centres the lower visible
      // box in this height, and the rest is hit area.
      if (style.tapTargetSize == TapTargetSize::Padded) {
        width = std::max(width, kMinInteractive + density.dx());
        height = std::max(height, kMinInteractive + density.dy());
      }
      return QSize(static_cast<int>(std::ceil(width - 0.001)), static_cast<int>(std::ceil(height - 0.001)));
    }
    case CT_ToolButton: {
      const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
      const IconButtonLook& look = theme->iconButton;
      const qreal target = look.tapTargetSize == TapTargetSize::Padded ? kMinInteractive : look.visualSize;
      if (tool == nullptr || tool->text.isEmpty() || tool->toolButtonStyle == Qt::ToolButtonIconOnly) {
        // The icon with the look's own padding around it ((40 - 24) / 2 on each side), at least the hit area.
        const qreal padding = look.visualSize - look.iconSize;
        // With a look of 40 around an icon of 24 the padding is 16 in all, so contents of 32 need
        // 48 and contents of 24 need 40. The result is square, and never smaller than the target.
        const int side = static_cast<int>(
            std::max({target, look.visualSize, size.width() + padding, size.height() + padding}));
        return QSize(side, side);
      }
      const LarkTokens& t = theme->tokens ? *theme->tokens : LarkTokens::builtIn();
      const qreal textWidth = QFontMetricsF(theme->textTheme.bodyMedium.font).horizontalAdvance(tool->text);
      const bool hasIcon = !tool->icon.isNull() && tool->toolButtonStyle != Qt::ToolButtonTextOnly;
      const qreal iconWidth = hasIcon ? tool->iconSize.width() + t.spaceSm : 0;
      // The text button's width is its text, the icon with its gap if there is one, and the large
      // spacing on both ends; it is at least as wide as the target is high.
      const int width = static_cast<int>(std::ceil(textWidth + iconWidth + 2 * t.spaceLg));
      return QSize(std::max(width, static_cast<int>(target)), static_cast<int>(target));
    }
    case CT_LineEdit: {
      const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
      if (frame == nullptr || frame->lineWidth <= 0 || isEmbeddedLineEdit(widget)) {
        break;
      }
      const TextFieldLook& look = theme->textField;
      // Qt's line edit keeps 2 px of its own on each side of the text, so that much comes off the
      // padding: a padding of 12 adds 2 * 10 = 20. SE_LineEditContents makes the same deduction.
      const int horizontal = 2 * (static_cast<int>(std::lround(look.contentPadding.left())) - 2);
      // Qt reports the text line plus 2 px of its own margin.
      const qreal line = std::max(look.inputStyle.lineHeightPixels(), static_cast<qreal>(size.height() - 2));
      const qreal height = line + look.contentPadding.top() + look.contentPadding.bottom();
      return QSize(size.width() + horizontal, static_cast<int>(std::ceil(height - 0.001)));
    }
    case CT_ComboBox: {
      const TextFieldLook& look = theme->textField;
      // Unlike the line edit, the height is taken as it comes, with no margin to deduct.
      const qreal line = std::max(look.inputStyle.lineHeightPixels(), static_cast<qreal>(size.height()));
      const qreal height = line + look.contentPadding.top() + look.contentPadding.bottom();
      // Padding is added only before the text; after it comes the arrow area, as
      // SC_ComboBoxEditField divides the width.
      return QSize(
          size.width() + static_cast<int>(std::lround(look.contentPadding.left())) + kFieldArrowWidth,
          static_cast<int>(std::ceil(height - 0.001)));
    }
    case CT_CheckBox:
    case CT_RadioButton: {
      const bool check = type == CT_CheckBox;
      const int indicator =
          pixelMetric(check ? PM_IndicatorWidth : PM_ExclusiveIndicatorWidth, option, widget);
      const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
      const bool hasLabel = button != nullptr && (!button->text.isEmpty() || !button->icon.isNull());
      // Without a label there is no gap either, so the control is just as wide as its indicator:
      // 18 alone, but 18 + 8 + 60 = 86 with a label of 60.
      const int width = indicator + (hasLabel ? kIndicatorLabelGap + size.width() : 0);
      const int height = std::max({static_cast<int>(kMinInteractive), size.height(), indicator});
      return QSize(width, height);
    }
    case CT_MenuItem: {
      const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
      if (item == nullptr) {
        break;
      }
      const LarkTokens& t = theme->tokens ? *theme->tokens : LarkTokens::builtIn();
      if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        // Small space above and below plus 1 for the line itself; drawMenuItem puts the line in
        // the middle.
        return QSize(size.width(), static_cast<int>(std::ceil(2 * t.spaceXs)) + 1);
      }
      int width = size.width() + static_cast<int>(std::ceil(2 * t.spaceMd));
      if (item->menuHasCheckableItems || item->maxIconWidth > 0) {
        width += kMenuCheckWidth;
      }
      if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        width += kMenuArrowWidth;
      }
      if (item->text.contains(QLatin1Char('\t'))) {
        // Keeps label and shortcut apart, as both are drawn into one rectangle from opposite
        // sides.
        width += static_cast<int>(std::ceil(t.spaceLg));
      }
      return QSize(width, std::max(static_cast<int>(kMinInteractive), size.height()));
    }
    case CT_ProgressBar: {
      const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
      // Only the size across the bar is fixed; along it, Qt's measurement stands.
      const int thickness = static_cast<int>(std::ceil(theme->progress.linearMinHeight));
      if (bar != nullptr && !(bar->state & State_Horizontal)) {
        return QSize(thickness, size.height());
      }
      return QSize(size.width(), thickness);
    }
    case CT_TabBarTab: {
      const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
      if (tab == nullptr) {
        break;
      }
      const TabBarLook& look = theme->tabBar;
      // Measured at the selected weight so tabs keep their width when selected.
      const qreal text = QFontMetricsF(look.selectedLabelStyle.font)
                             .horizontalAdvance(QString(tab->text).remove(QLatin1Char('&')));
      // The trailing space is part of the tab and so separates it from the next one; drawTabShape
      // and drawTabLabel take it off again.
      return QSize(static_cast<int>(std::ceil(text + look.labelTrailingSpace)),
                   static_cast<int>(look.tabHeight));
    }
    default:
      break;
  }
  return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QRect LarkStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const {
  const AppThemePtr theme = themeOf(widget);
  const QRect r = option->rect;
  switch (element) {
    case SE_LineEditContents: {
      const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
      if (frame == nullptr || frame->lineWidth <= 0 || isEmbeddedLineEdit(widget)) {
        break;
      }
      // Qt adds 2 px of its own before the text.
      const int inset = static_cast<int>(std::lround(theme->textField.contentPadding.left())) - 2;
      return visualRect(option->direction, r, r.adjusted(inset, 0, -inset, 0));
    }
    case SE_PushButtonContents:
    case SE_PushButtonFocusRect:
      // The label function applies the padding and centres the visible box itself, so it needs the
      // whole widget rectangle; insetting here would count the padding twice.
      return r;
    case SE_CheckBoxIndicator:
    case SE_RadioButtonIndicator: {
      const int size = pixelMetric(
          element == SE_CheckBoxIndicator ? PM_IndicatorWidth : PM_ExclusiveIndicatorWidth, option, widget);
      // Puts the indicator at the leading edge, centred in the height: a size of 18 in a height of
      // 48 starts at 15. visualRect moves it to the right end in a right-to-left layout.
      return visualRect(option->direction, r, QRect(r.left(), r.top() + (r.height() - size) / 2, size, size));
    }
    case SE_CheckBoxContents:
    case SE_RadioButtonContents: {
      const int size = pixelMetric(
          element == SE_CheckBoxContents ? PM_IndicatorWidth : PM_ExclusiveIndicatorWidth, option, widget);
      // The label starts after the indicator and the gap, at 18 + 8 = 26 for a size of 18, the
      // same sum as in sizeFromContents.
      return visualRect(option->direction, r, r.adjusted(size + kIndicatorLabelGap, 0, 0, 0));
    }
    case SE_CheckBoxFocusRect:
    case SE_RadioButtonFocusRect:
      return QRect();
    case SE_ProgressBarGroove:
    case SE_ProgressBarContents:
      return r;
    case SE_ProgressBarLabel:
      // An empty rectangle leaves no room for a percentage text.
      return QRect();
    default:
      break;
  }
  return QProxyStyle::subElementRect(element, option, widget);
}

QRect LarkStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                SubControl subControl, const QWidget* widget) const {
  // Checks the option's type on behalf of scrollBarRect, which relies on it. Other options go to
  // the base style.
  if (control == CC_ScrollBar && qstyleoption_cast<const QStyleOptionSlider*>(option) != nullptr) {
    return scrollBarRect(option, subControl);
  }
  if (control == CC_ComboBox) {
    const QRect r = option->rect;
    const int inset = static_cast<int>(std::lround(themeOf(widget)->textField.contentPadding.left()));
    switch (subControl) {
      case SC_ComboBoxFrame:
      case SC_ComboBoxListBoxPopup:
        return r;
      case SC_ComboBoxArrow:
        // QRect::right() is the last column inside, hence the 1 added: for a box 200 wide at 0,
        // right is 199 and the arrow covers columns 168 to 199.
        return visualRect(option->direction, r,
                          QRect(r.right() + 1 - kFieldArrowWidth, r.top(), kFieldArrowWidth, r.height()));
      case SC_ComboBoxEditField:
        // Ends where the arrow area begins, so the text cannot run under the chevron.
        return visualRect(option->direction, r, r.adjusted(inset, 2, -kFieldArrowWidth, -2));
      default:
        break;
    }
  }
  return QProxyStyle::subControlRect(control, option, subControl, widget);
}

int LarkStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  switch (metric) {
    // Zero for all of these: a pressed button's label does not shift, a selected tab does not
    // move, and menus and tabs get their spacing from sizeFromContents instead.
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
    case PM_ButtonDefaultIndicator:
    case PM_MenuHMargin:
    case PM_MenuBarPanelWidth:
    case PM_TabBarTabHSpace:
    case PM_TabBarTabVSpace:
    case PM_TabBarTabShiftHorizontal:
    case PM_TabBarTabShiftVertical:
    case PM_FocusFrameHMargin:
    case PM_FocusFrameVMargin:
      return 0;
    case PM_DefaultFrameWidth:
      // Text edits are scroll areas too, so this test has to come first; otherwise they would lose
      // the room for their border.
      if (isTextEdit(widget)) {
        return kTextEditFrameWidth;
      }
      if (qobject_cast<const QAbstractScrollArea*>(widget) != nullptr) {
        return 0;  // other scroll areas are flat
      }
      break;
    case PM_MenuPanelWidth:
      return 1;
    case PM_MenuVMargin:
      return static_cast<int>(std::lround(LarkTokens::builtIn().spaceSm));
    case PM_ScrollBarExtent:
      return kScrollBarExtent;
    case PM_ScrollBarSliderMin:
      return kScrollBarSliderMin;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
      // Drawing, sizing and label placement all start from this number, so the check box and its
      // label cannot drift apart.
      return static_cast<int>(themeOf(widget)->checkBox.size);
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
      return static_cast<int>(themeOf(widget)->radio.size);
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
      return kIndicatorLabelGap;
    case PM_TabBarBaseOverlap:
    case PM_TabBarBaseHeight:
      return static_cast<int>(themeOf(widget)->tabBar.baseLineHeight);
    case PM_ToolTipLabelFrameWidth:
      return 4;
    default:
      break;
  }
  return QProxyStyle::pixelMetric(metric, option, widget);
}

int LarkStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const {
  // Answers Qt's questions about behaviour where the look depends on it; other hints come from the
  // base style.
  switch (hint) {
    case SH_Button_FocusPolicy:
      return Qt::TabFocus;  // a click does not move focus to a button
    case SH_ToolTipLabel_Opacity:
      return 255;
    // Switches off effects that do not suit this flat look, such as etched disabled text and
    // flashing menu items. It also keeps scroll bars from fading away and opens a combo box's list
    // as a plain list instead of a menu-like popup.
    case SH_DialogButtonBox_ButtonsHaveIcons:
    case SH_Menu_FlashTriggeredItem:
    case SH_Menu_FadeOutOnHide:
    case SH_EtchDisabledText:
    case SH_DitherDisabledText:
    case SH_ItemView_ShowDecorationSelected:
    case SH_ScrollBar_Transient:
    case SH_ComboBox_Popup:
      return 0;
    case SH_TabBar_Alignment:
      return Qt::AlignLeft;
    // Tabs are measured to fit their whole text, so none is shortened.
    case SH_TabBar_ElideMode:
      return Qt::ElideNone;
    case SH_LineEdit_PasswordCharacter:
      return 0x2022;  // •
    default:
      break;
  }
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

}  // namespace larkspan
