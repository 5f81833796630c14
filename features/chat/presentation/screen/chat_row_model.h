#pragma once

#include "features/chat/presentation/screen/chat_rows.h"

#include <QAbstractListModel>

namespace larkspan {

// The conversation's rows for the recycled list; Qt::UserRole is the row's key.
class ChatRowModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  void setRows(QList<ChatRow> rows);
  const QList<ChatRow>& rows() const { return rows_; }
  const ChatRow& row(int index) const { return rows_.at(index); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<ChatRow> rows_;
};

}  // namespace larkspan
