#pragma once

#include "features/connections/domain/connection_records.h"

#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// The member's four live lists as one person's controls read them: a list is none while it loads.
struct ConnectionLists {
  std::optional<QList<Connection>> connections;
  std::optional<QList<ConnectionRequest>> incoming;
  std::optional<QList<ConnectionRequest>> outgoing;
  std::optional<QList<BlockedPerson>> blocked;
  bool failed = false;  // any of the four holds an error

  friend bool operator==(const ConnectionLists&, const ConnectionLists&) = default;
};

// One view of the controls, in the order shown.
struct ControlItem {
  enum class Kind { primaryButton, textButton, label };
  Kind kind = Kind::label;
  QString text;
  QString action;  // "send", "accept", "decline", "cancel", "remove", "block", "unblock"; empty for a label
  std::optional<QString> requestId;
  bool enabled = false;

  friend bool operator==(const ControlItem&, const ControlItem&) = default;
};

// What the connection controls of one person show.
struct ControlsView {
  bool nothing = false;     // the member's own uid: no controls at all
  bool loadFailed = false;  // "Could not load this connection." with "Try again" in place of the buttons
  bool spinner = false;     // busy, and no confirmation open
  QList<ControlItem> items;

  friend bool operator==(const ControlsView&, const ControlsView&) = default;
};

struct ControlsInput {
  std::optional<QString> me;  // the member gate's uid
  QString uid;                // the other person
  ConnectionLists lists;
  Relationship hint = Relationship::none;  // used until all four lists have loaded
  bool showManageActions = false;
  QString connectLabel = QStringLiteral("Connect");
  bool busy = false;
  bool confirming = false;
};

// How the member stands to the person: connected, then incoming, then outgoing from the lists; none once the
// lists are ready; the hint before.
Relationship relationshipFor(const ControlsInput& input);

// The buttons and labels for the person, each enabled only while not busy and the lists are ready.
ControlsView controlsViewFor(const ControlsInput& input);

}  // namespace larkspan
