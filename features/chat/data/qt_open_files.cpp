#include "features/chat/data/qt_open_files.h"

#include <qcoro/qcorosignal.h>
#include <QFileDialog>
#include <QPointer>

#include <memory>

namespace larkspan {

QCoro::Task<QStringList> openFilesDialog(QString filter) {
  // A window-modal dialog that is awaited, so the event loop runs on as usual meanwhile.
  auto dialog = std::make_unique<QFileDialog>();
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  if (!filter.isEmpty())
    dialog->setNameFilter(filter);
  dialog->open();
  QFileDialog* shown = dialog.get();
  const int result = co_await qCoro(shown, &QFileDialog::finished);
  co_return result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
}

}  // namespace larkspan
