// The person row's one placement rule, and what a person's connection controls show for every standing:
// the button table, the hint before the lists load, a block over a waiting request, busy and failed lists.

#include "features/connections/domain/connection_controls_model.h"
#include "features/connections/presentation/person_row.h"
#include "tests/support/connection_fixtures.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>

namespace larkspan {
namespace {

using Kind = ControlItem::Kind;

// Either condition is enough, and both limits are exclusive: 340 wide at scale 1.3 keeps the view
// beside the name, while 339 wide or scale 1.31 moves it below. At 800 wide, 1.31 still stacks.
TEST(PersonRow, TheTrailingViewGoesUnderTheNameWhenNarrowOrScaledUp) {
  EXPECT_TRUE(PersonRow::stacks(339, 1.0));
  EXPECT_FALSE(PersonRow::stacks(340, 1.0));
  EXPECT_TRUE(PersonRow::stacks(800, 1.31));
  EXPECT_FALSE(PersonRow::stacks(800, 1.3));

  auto* trailing = new QLabel("Connected");
  PersonRow row("Ann", QString("From your contacts"), trailing, std::nullopt, {});
  row.resize(339, 60);
  row.show();
  // A resize reaches the row's layout through events, so they are processed before the position is
  // read. The text scale further down takes effect at once and needs no such pass.
  QApplication::processEvents();
  EXPECT_TRUE(row.isStacked());
  EXPECT_GT(trailing->geometry().top(), 20);  // under the name
  row.resize(340, 60);
  QApplication::processEvents();
  EXPECT_FALSE(row.isStacked());
  row.setTextScale(1.31);
  EXPECT_TRUE(row.isStacked());
}

// Lists that have loaded and are empty. This differs from a default ConnectionLists, whose lists
// are unset and stand for not loaded yet; the tests rely on the two giving different buttons.
ConnectionLists loaded() {
  return ConnectionLists{QList<Connection>{}, QList<ConnectionRequest>{}, QList<ConnectionRequest>{},
                         QList<BlockedPerson>{}, false};
}

TEST(ConnectionControls, TheButtonTable) {
  ConnectionLists connected = loaded();
  connected.connections->append(Connection{"p", {}, ConnectionSource::contacts});
  ConnectionLists incoming = loaded();
  incoming.incoming->append(testing::pendingRequest("p_me", "p", "me"));
  ConnectionLists outgoing = loaded();
  outgoing.outgoing->append(testing::pendingRequest("me_p", "me", "p"));
  // Copied after the waiting request was added, so it holds both the request and the block.
  // Copying earlier would lose the request, and the case would no longer show that a block takes
  // precedence over it.
  ConnectionLists blockedAndPending = incoming;
  blockedAndPending.blocked->append(BlockedPerson{"p", {}});

  // One standing and the exact items expected for it, in display order. Each tuple is kind, text,
  // action and request id; labels have an empty action, and just the actions that answer or cancel
  // a request carry an id.
  struct Case {
    const char* what;
    ConnectionLists lists;
    bool manage;
    std::vector<std::tuple<Kind, QString, QString, std::optional<QString>>> items;
  };
  // The manage flag adds to the end of the list without changing what comes first: someone with no
  // standing gets Connect, then Block person as well. A blocked person gets Unblock alone, even
  // with the flag set.
  const std::vector<Case> cases = {
      {"none", loaded(), false, {{Kind::primaryButton, "Connect", "send", std::nullopt}}},
      {"none, manage",
       loaded(),
       true,
       {{Kind::primaryButton, "Connect", "send", std::nullopt},
        {Kind::textButton, "Block person", "block", std::nullopt}}},
      {"incoming",
       incoming,
       false,
       {{Kind::primaryButton, "Accept", "accept", QString("p_me")},
        {Kind::textButton, "Decline", "decline", QString("p_me")}}},
      {"outgoing",
       outgoing,
       false,
       {{Kind::label, "Pending", "", std::nullopt}, {Kind::textButton, "Cancel", "cancel", QString("me_p")}}},
      {"connected in a row", connected, false, {{Kind::label, "Connected", "", std::nullopt}}},
      {"connected on the profile",
       connected,
       true,
       {{Kind::label, "Connected", "", std::nullopt},
        {Kind::textButton, "Remove connection", "remove", std::nullopt},
        {Kind::textButton, "Block person", "block", std::nullopt}}},
      {"blocked with a waiting request",
       blockedAndPending,
       true,
       {{Kind::primaryButton, "Unblock", "unblock", std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ControlsView view = controlsViewFor(
        ControlsInput{.me = QString("me"), .uid = "p", .lists = c.lists, .showManageActions = c.manage});
    // Asserted, not just expected, because the loop below indexes the view by the expected count
    // and would run past the end of a shorter list.
    ASSERT_EQ(view.items.size(), qsizetype(c.items.size()));
    for (size_t i = 0; i < c.items.size(); ++i) {
      const auto& [kind, text, action, requestId] = c.items[i];
      EXPECT_EQ(view.items[i].kind, kind);
      EXPECT_EQ(view.items[i].text, text);
      EXPECT_EQ(view.items[i].action, action);
      EXPECT_EQ(view.items[i].requestId, requestId);
      // The expected state follows from the action: Pending has none and must be disabled, while
      // Cancel beside it has one and must be enabled.
      EXPECT_EQ(view.items[i].enabled, !action.isEmpty());
    }
    EXPECT_FALSE(view.spinner);
  }
}

TEST(ConnectionControls, TheHintDecidesUntilTheListsLoadButNothingCanBePressed) {
  // The lists are left unset, so the hint is the sole source for the standing. It chooses Accept
  // and Decline, but neither has a loaded request behind it yet, so both stay disabled.
  ControlsInput input{.me = QString("me"), .uid = "p", .lists = {}, .hint = Relationship::incoming};
  ControlsView view = controlsViewFor(input);
  ASSERT_EQ(view.items.size(), 2);
  EXPECT_EQ(view.items[0].text, "Accept");
  EXPECT_FALSE(view.items[0].enabled);
  EXPECT_FALSE(view.items[1].enabled);

  // The hint still says incoming here, so the Connect button proves that loaded lists replace it
  // completely.
  input.lists = loaded();  // loaded without that request: the connect button
  view = controlsViewFor(input);
  ASSERT_EQ(view.items.size(), 1);
  EXPECT_EQ(view.items[0].action, "send");
  EXPECT_TRUE(view.items[0].enabled);

  // The lists stay loaded, which shows that a missing member id counts for more than they do: the
  // view falls back to the hint.
  input.me.reset();  // no member gate: the hint decides, all disabled
  view = controlsViewFor(input);
  EXPECT_EQ(view.items[0].text, "Accept");
  EXPECT_FALSE(view.items[0].enabled);
}

TEST(ConnectionControls, OwnRowsFailedListsAndBusyStates) {
  // The person and the member are the same id, and that settles the result even though the lists
  // are loaded.
  EXPECT_TRUE(controlsViewFor(ControlsInput{.me = QString("me"), .uid = "me", .lists = loaded()}).nothing);
  ConnectionLists failed = loaded();
  failed.failed = true;
  const ControlsView broken =
      controlsViewFor(ControlsInput{.me = QString("me"), .uid = "p", .lists = failed});
  EXPECT_TRUE(broken.loadFailed);
  EXPECT_TRUE(broken.items.isEmpty());

  // Manage actions are on so that the view has two items, Connect and Block person; the check on
  // items[1] below needs the second.
  ControlsInput busy{
      .me = QString("me"), .uid = "p", .lists = loaded(), .showManageActions = true, .busy = true};
  ControlsView view = controlsViewFor(busy);
  EXPECT_TRUE(view.spinner);
  EXPECT_FALSE(view.items[0].enabled);
  // Busy remains true, so this is the combination seen while a confirmation dialog waits: the
  // buttons stay disabled and just the spinner goes.
  busy.confirming = true;  // a confirmation open: disabled, no spinner
  view = controlsViewFor(busy);
  EXPECT_FALSE(view.spinner);
  EXPECT_FALSE(view.items[1].enabled);
}

}  // namespace
}  // namespace larkspan
