/*
 * Changes what assistive technology is told about a widget through two dynamic properties. The
 * setters store a flag or a role on the widget and make sure the factory is installed; when Qt
 * later asks for the widget's interface, overrideFactory reads the properties and builds an
 * OverriddenAccessible. The role and the hidden flag are copied into that object, so later
 * property changes do not reach an interface already built.
 */
#include "core/widgets/accessible_node.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>

namespace larkspan {
namespace {

constexpr const char* kHiddenProperty = "larkspanAccessibleHidden";
constexpr const char* kRoleProperty = "larkspanAccessibleRole";

class OverriddenAccessible : public QAccessibleWidget {
 public:
  OverriddenAccessible(QWidget* widget, QAccessible::Role role, bool hidden)
      : QAccessibleWidget(widget, role), hidden_(hidden) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    if (hidden_) {
      state.invisible = true;
      state.focusable = false;
    }
    return state;
  }

  QString text(QAccessible::Text t) const override {
    if (hidden_) {
      return {};
    }
    QString value = QAccessibleWidget::text(t);
    // Only an empty name falls back to the label's text, so a name set explicitly wins.
    if (t == QAccessible::Name && value.isEmpty()) {
      if (const auto* label = qobject_cast<const QLabel*>(widget())) {
        value = label->text();
      }
    }
    return value;
  }

  int childCount() const override { return hidden_ ? 0 : QAccessibleWidget::childCount(); }
  QAccessibleInterface* child(int index) const override {
    return hidden_ ? nullptr : QAccessibleWidget::child(index);
  }

 private:
  bool hidden_;
};

QAccessibleInterface* overrideFactory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) {
    return nullptr;
  }
  const bool hidden = widget->property(kHiddenProperty).toBool();
  const QVariant role = widget->property(kRoleProperty);
  if (!hidden && !role.isValid()) {
    // Null leaves the widget to Qt's other factories and its default interface.
    return nullptr;
  }
  // Hidden wins over a role override when both are set.
  const auto r = hidden ? QAccessible::NoRole : static_cast<QAccessible::Role>(role.toInt());
  return new OverriddenAccessible(widget, r, hidden);
}

// The static initialiser runs once, so repeated setter calls register a single factory.
void installFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(overrideFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace

void setAccessibilityHidden(QWidget* widget, bool hidden) {
  installFactory();
  widget->setProperty(kHiddenProperty, hidden);
}

bool isAccessibilityHidden(const QWidget* widget) {
  return widget->property(kHiddenProperty).toBool();
}

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
  installFactory();
  widget->setProperty(kRoleProperty, static_cast<int>(role));
}

void announceLiveRegion(QWidget* widget) {
  QAccessibleEvent event(widget, QAccessible::Alert);
  QAccessible::updateAccessibility(&event);
}

}  // namespace larkspan
