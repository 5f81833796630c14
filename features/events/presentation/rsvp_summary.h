#pragma once

#include "features/events/domain/circle_event.h"
#include "platform/state/consumer_widget.h"

#include <QWidget>

class QLabel;

namespace larkspan {

class PersonAvatar;

// One going member's face in the answer summary: the avatar 19 across, from the person's profile photo.
class StackedFace final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  StackedFace(state::ProviderContainer& container, QString uid, int size, QWidget* parent = nullptr);

  const QString& uid() const { return uid_; }

 protected:
  void build() override;

 private:
  QString uid_;
  PersonAvatar* avatar_;
};

// The faces of the first three going members, each 13 further along, then "N going · M maybe".
class RsvpSummary final : public QWidget {
  Q_OBJECT

 public:
  RsvpSummary(state::ProviderContainer& container, const EventRsvps& rsvps, QWidget* parent = nullptr);

  QString text() const;
  int faceCount() const;

 private:
  QWidget* faces_;
  QLabel* label_;
};

}  // namespace larkspan
