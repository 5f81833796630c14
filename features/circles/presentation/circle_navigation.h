#pragma once

#include <QString>

#include <functional>

namespace larkspan {

// Where the circle screens lead. The app's route table spells the locations and hands them in, so that the
// screens name no route of their own.
struct CircleNavigation {
  QString circles;                                                    // the circle list
  QString newCircle;                                                  // the new-circle form
  QString archived;                                                   // the archived view
  QString people;                                                     // the people screen
  QString settings;                                                   // the settings page
  std::function<QString(const QString&)> chat;                        // a circle's chat
  std::function<QString(const QString&)> details;                     // a circle's details
  std::function<QString(const QString&)> addPeople;                   // adding people to a circle
  std::function<QString(const QString&, const QString&)> postDetail;  // a post of a circle
  std::function<QString(const QString&)> personProfile;               // a person's profile
};

}  // namespace larkspan
