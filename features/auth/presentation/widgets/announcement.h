#pragma once

#include <QString>

class QWidget;

namespace larkspan {

// Has assistive technology read `text` out, from the page of `context`: an alert event on a screen-reader
// only node that carries the text (the last announcement stays on it).
void announce(QWidget* context, const QString& text);

}  // namespace larkspan
