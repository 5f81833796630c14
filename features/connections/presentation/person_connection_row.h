#pragma once

#include "features/connections/domain/connection_records.h"
#include "platform/state/consumer_widget.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace larkspan {

class ConnectionControls;
class PersonRow;

// A person by uid: the name and photo from their profile (the given fallbacks, else "Loading person…" or
// "Member unavailable"), compact connection controls, and the name opening their profile.
class PersonConnectionRow final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  PersonConnectionRow(state::ProviderContainer& container, QString uid, std::optional<QString> subtitle,
                      std::optional<QString> displayName, std::optional<QString> photoPath,
                      Relationship relationship, ConnectionSource source,
                      std::function<void(QString)> openProfile, QWidget* parent = nullptr);

  // Shows another person, for a row that is reused (see ConnectionControls::setPerson).
  void bind(QString uid, std::optional<QString> subtitle, std::optional<QString> displayName,
            std::optional<QString> photoPath, Relationship relationship);
  bool isBusy() const;

  QString shownName() const { return shownName_; }
  const QString& uid() const { return uid_; }

 protected:
  void build() override;

 private:
  QString uid_;
  std::optional<QString> subtitle_;
  std::optional<QString> displayName_;
  std::optional<QString> photoPath_;
  std::function<void(QString)> openProfile_;
  ConnectionControls* controls_ = nullptr;  // kept across rebuilds, so its busy and error state stay
  QPointer<PersonRow> row_;
  QString shownName_;
};

}  // namespace larkspan
