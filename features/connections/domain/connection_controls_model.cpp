/*
 * Derives one person's connection controls from the member's lists, in functions that keep no
 * state. controlsViewFor settles the member's own uid, a failed load and a block first, then lets
 * relationshipFor choose the main items and adds the manage action last. Each list is searched as
 * soon as it has loaded, but buttons stay disabled until ready() finds the uid and all four lists.
 */
#include "features/connections/domain/connection_controls_model.h"

#include <algorithm>

namespace larkspan {

namespace {

// Tests whether each optional holds a list, so a loaded but empty list counts as ready.
bool ready(const ControlsInput& input) {
  const ConnectionLists& l = input.lists;
  return input.me && l.connections && l.incoming && l.outgoing && l.blocked;
}

// The pointer leads into the list passed in and holds only while that list is unchanged. A list
// still loading gives null, the same as no match.
template <class List, class Match>
const typename List::value_type* firstOf(const std::optional<List>& list, Match match) {
  if (!list)
    return nullptr;
  auto it = std::find_if(list->begin(), list->end(), match);
  return it == list->end() ? nullptr : &*it;
}

// Only a pending request counts, so an answered one still in the list does not bring back Accept
// and Decline.
const ConnectionRequest* incomingFrom(const ControlsInput& input) {
  return firstOf(input.lists.incoming, [&](const ConnectionRequest& r) {
    return r.fromUid == input.uid && r.status == ConnectionRequestStatus::pending;
  });
}

// Status is not tested here: whatever request to the person the list holds counts.
const ConnectionRequest* outgoingTo(const ControlsInput& input) {
  return firstOf(input.lists.outgoing, [&](const ConnectionRequest& r) { return r.toUid == input.uid; });
}

}  // namespace

Relationship relationshipFor(const ControlsInput& input) {
  if (firstOf(input.lists.connections, [&](const Connection& c) { return c.otherUid == input.uid; }))
    return Relationship::connected;
  if (incomingFrom(input))
    return Relationship::incoming;
  if (outgoingTo(input))
    return Relationship::outgoing;
  // The hint applies only when no loaded list has a match. With the hint at connected, connections
  // loaded but empty and incoming still loading, the answer stays connected; once all four are in,
  // it turns to none.
  return ready(input) ? Relationship::none : input.hint;
}

ControlsView controlsViewFor(const ControlsInput& input) {
  ControlsView view;
  // While me is empty it equals no uid, so the view goes on and shows its buttons disabled.
  if (input.me == input.uid) {
    view.nothing = true;
    return view;
  }
  if (input.lists.failed) {
    view.loadFailed = true;
    return view;
  }
  view.spinner = input.busy && !input.confirming;
  const bool enabled = !input.busy && ready(input);
  // An empty action marks a label, which is never enabled.
  auto add = [&](ControlItem::Kind kind, const QString& text, const QString& action,
                 std::optional<QString> requestId = std::nullopt) {
    view.items.append(
        ControlItem{kind, text, action, std::move(requestId), action.isEmpty() ? false : enabled});
  };
  using Kind = ControlItem::Kind;
  const bool blocked =
      firstOf(input.lists.blocked, [&](const BlockedPerson& b) { return b.otherUid == input.uid; });
  // A block hides the other items whatever the relationship, so this test comes before the switch.
  if (blocked) {
    add(Kind::primaryButton, QStringLiteral("Unblock"), QStringLiteral("unblock"));
    return view;
  }
  const ConnectionRequest* incoming = incomingFrom(input);
  const ConnectionRequest* outgoing = outgoingTo(input);
  switch (relationshipFor(input)) {
    case Relationship::none:
      add(Kind::primaryButton, input.connectLabel, QStringLiteral("send"));
      break;
    case Relationship::incoming: {
      // The relationship can come from the hint alone, with no request found; the buttons then
      // carry no id.
      const std::optional<QString> id = incoming ? std::optional(incoming->id) : std::nullopt;
      add(Kind::primaryButton, QStringLiteral("Accept"), QStringLiteral("accept"), id);
      add(Kind::textButton, QStringLiteral("Decline"), QStringLiteral("decline"), id);
      break;
    }
    case Relationship::outgoing:
      add(Kind::label, QStringLiteral("Pending"), QString());
      add(Kind::textButton, QStringLiteral("Cancel"), QStringLiteral("cancel"),
          outgoing ? std::optional(outgoing->id) : std::nullopt);
      break;
    case Relationship::connected:
      add(Kind::label, QStringLiteral("Connected"), QString());
      if (input.showManageActions)
        add(Kind::textButton, QStringLiteral("Remove connection"), QStringLiteral("remove"));
      break;
  }
  if (input.showManageActions)
    add(Kind::textButton, QStringLiteral("Block person"), QStringLiteral("block"));
  // An answer or a cancellation needs the request at hand, which only loaded lists give.
  for (ControlItem& item : view.items)
    if ((item.action == QLatin1String("accept") || item.action == QLatin1String("decline") ||
         item.action == QLatin1String("cancel")) &&
        !item.requestId)
      item.enabled = false;
  return view;
}

}  // namespace larkspan
