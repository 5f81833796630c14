#pragma once

#include <QIcon>

namespace larkspan {

// The envelope outline of the mail pages, `size` square, white (button and tile painters tint it).
QIcon mailOutlineIcon(int size);

}  // namespace larkspan
