#pragma once

#include <QString>

#include <functional>

namespace larkspan {

// Where the event screens lead. The app's route table spells the locations and hands them in.
struct EventNavigation {
  QString events;                                                 // the events page
  QString newEvent;                                               // the new-event form
  QString circles;                                                // the circle list
  std::function<QString(const QString&, const QString&)> detail;  // a get-together of a circle
  std::function<QString(const QString&)> circleChat;              // a circle's chat
};

}  // namespace larkspan
