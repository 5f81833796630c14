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

class SettingsLayout;

// Small building blocks the circle screens share.

// The frame of a circle page: the settings-style scrolling column under the optional top bar, filling the
// screen, its sections a medium gap apart. Returns the frame; its column takes the sections.
SettingsLayout* circlePage(QWidget* screen, QWidget* topBar, const QString& title);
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
