#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>

namespace larkspan {

// The system's dialog for opening several existing files, with an optional name filter ("Photos (*.jpg)");
// the chosen paths in order, or an empty list when cancelled.
QCoro::Task<QStringList> openFilesDialog(QString filter = QString());

}  // namespace larkspan
