/*
 * Holds the page's rows and swaps them whole inside a model reset, so a reference got from entry()
 * must not be kept past the next setEntries().
 */
#include "features/connections/presentation/people_list_model.h"

namespace larkspan {

void PeopleListModel::setEntries(std::vector<PeopleEntry> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

int PeopleListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant PeopleListModel::data(const QModelIndex& index, int role) const {
  // Stops a stale row before entry(), whose at() would throw.
  if (!index.isValid() || index.row() >= rowCount())
    return {};
  const PeopleEntry& e = entry(index.row());
  if (role == Qt::UserRole)
    return e.key;
  if (role == Qt::DisplayRole)
    return e.kind == PeopleEntry::Kind::contact ? e.contactName : e.uid;
  return {};
}

}  // namespace larkspan
