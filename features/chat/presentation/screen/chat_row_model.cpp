/*
 * Serves a flat list of chat rows to a Qt view, exchanging the whole list in one model reset and
 * skipping that when the rows are equal.
 */
#include "features/chat/presentation/screen/chat_row_model.h"

namespace larkspan {

void ChatRowModel::setRows(QList<ChatRow> rows) {
  if (rows == rows_)
    return;
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int ChatRowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ChatRowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size())
    return {};
  if (role == Qt::UserRole)
    return rows_.at(index.row()).key();
  return {};
}

}  // namespace larkspan
