#pragma once

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"

#include <QLabel>
#include <QPushButton>
#include <QString>

class QLayout;
class QProgressBar;
class QVBoxLayout;

namespace larkspan {

// Small building blocks the circle screens share.
QLabel* circleText(const QString& text, const LarkTextStyle& style, QWidget* parent);
QPushButton* circleButton(const QString& label, ButtonKind kind, QWidget* parent);
QProgressBar* circleProgressBar(const QString& accessibleName, QWidget* parent);
// Removes and deletes every item of the layout.
void clearLayout(QLayout* layout);
// Goes to the location, replacing the current one.
void goToLocation(const QWidget* context, const QString& location);
// Shows a brief notice from the nearest host above the view.
void showNotice(const QWidget* context, const QString& text);

}  // namespace larkspan
