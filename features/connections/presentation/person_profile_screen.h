#pragma once

#include "platform/base/liveness.h"
#include "platform/state/consumer_widget.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace larkspan {

class InlineError;
class SettingsLayout;

// One post as the person's profile lists it.
struct PersonPostEntry {
  QString id;
  QString text;
  qint64 mediaCount = 0;
  QDateTime createdAt;
  qint64 commentCount = 0;
  bool deleted = false;
  friend bool operator==(const PersonPostEntry&, const PersonPostEntry&) = default;
};

// Finds or creates the direct circle with a person (uid, name) and gives its id.
using OpenDirectCircle = std::function<QCoro::Task<QString>(QString uid, QString name)>;

// Where the profile leads and what it reads of other areas. `posts` gives the newest posts of a circle
// (empty while loading, on failure and without access) and `report` files a report about the person; a
// missing one leaves its part of the page out.
struct PersonProfileLinks {
  QString people;
  OpenDirectCircle openDirect;
  std::function<QString(const QString& circleId)> circleChat;
  std::function<QString(const QString& circleId, const QString& postId)> postDetail;
  std::function<std::vector<PersonPostEntry>(state::ProviderContainer&, const QString& circleId)> posts;
  std::function<void(QWidget* context, const QString& uid, const QString& name)> report;
};

// "Message": opens the direct circle with the person, or says it could not.
class MessageButton final : public QWidget {
  Q_OBJECT

 public:
  MessageButton(OpenDirectCircle openDirect, QString uid, QString name,
                std::function<QString(const QString&)> circleChat, QWidget* parent = nullptr);

  QCoro::Task<void> press();
  QPushButton* button() const { return button_; }
  std::optional<QString> errorText() const { return error_; }

 private:
  OpenDirectCircle openDirect_;
  QString uid_, name_;
  std::function<QString(const QString&)> circleChat_;
  std::optional<QString> error_;
  QPushButton* button_;
  InlineError* errorView_;
  base::Lifetime lifetime_;
};

// The person's posts in their connections circle, deleted ones left out; nothing when none remain.
class PersonPosts final : public QWidget {
  Q_OBJECT

 public:
  PersonPosts(std::function<void(const QString& postId)> open, QWidget* parent = nullptr);

  void display(const std::vector<PersonPostEntry>& posts);
  // The post's text, else its photo count ("no photos yet", "1 photo", "2 photos").
  static QString summary(const PersonPostEntry& post);
  // "3h · 1 comment".
  static QString detail(const PersonPostEntry& post);

 private:
  std::function<void(const QString&)> open_;
  std::vector<PersonPostEntry> shown_;
  QVBoxLayout* list_;
};

// One person: photo, bio, "Message" for a connection, the connection controls, their posts and "Report
// person". The route "/people/:uid".
class PersonProfileScreen final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  PersonProfileScreen(state::ProviderContainer& container, QString uid, PersonProfileLinks links,
                      QWidget* parent = nullptr);

  const QString& uid() const { return uid_; }

 protected:
  void build() override;

 private:
  void clear();

  QString uid_;
  PersonProfileLinks links_;
  SettingsLayout* layout_;
  QWidget* body_;
  QVBoxLayout* column_;
  QLabel* title_ = nullptr;
  QWidget* controls_ = nullptr;  // kept across rebuilds, so an action in flight keeps its state
  MessageButton* message_ = nullptr;
  PersonPosts* posts_ = nullptr;
};

}  // namespace larkspan
