#pragma once

#include <QAccessible>

class QWidget;

namespace larkspan {

// Accessibility overrides for our own components, read by an accessible-interface factory that the setters
// install on first use. Set them before the widget is first asked for (Qt caches a widget's interface).
//
// - A hidden widget is reported invisible with no role, name or children: decorations that sit beside the
//   text that already says what they show.
// - A role override reports the widget with that role and its accessibleName (for a label without one, its
//   text), e.g. headings and live regions.
void setAccessibilityHidden(QWidget* widget, bool hidden = true);
bool isAccessibilityHidden(const QWidget* widget);
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

// Tells assistive technology that a live region was shown or changed, so its text is read out.
void announceLiveRegion(QWidget* widget);

}  // namespace larkspan
