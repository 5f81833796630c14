#pragma once

#include "features/connections/domain/connection_records.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace larkspan {

// One row of the people page: a widget of the page's own (a heading, a notice, the e-mail lookup), a person
// shown by a pooled PersonConnectionRow, or a contact that matched nobody.
struct PeopleEntry {
  enum class Kind { fixed, person, contact };

  Kind kind = Kind::fixed;
  QString key;               // unique on the page; a person's row keeps its widget by it
  QPointer<QWidget> widget;  // fixed rows
  QString uid;               // person rows
  std::optional<QString> subtitle;
  std::optional<QString> name, photoPath;
  Relationship hint = Relationship::none;
  QString contactName, contactLine, contactEmail;  // contact rows
};

// The page's rows in order; replaced as a whole on every build of the page.
class PeopleListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  void setEntries(std::vector<PeopleEntry> entries);
  const PeopleEntry& entry(int row) const { return entries_.at(static_cast<size_t>(row)); }

  int rowCount(const QModelIndex& parent = {}) const override;
  // Qt::UserRole: the key; Qt::DisplayRole: the person's uid or the contact's name.
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<PeopleEntry> entries_;
};

}  // namespace larkspan
