// The activity tab's sentences: actors, counts with their singular and plural words, links to posts.
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/circle_activity_screen.h"
#include "platform/state/provider_container.h"

#include <gtest/gtest.h>
#include <QPushButton>
#include <QTest>

namespace larkspan {
namespace {

// Builds one activity row for each sample activity, with profiles answered from a fixed provider,
// and compares the row's sentence with the expected text.
TEST(CircleActivity, EachKindReadsAsASentenceWithItsActor) {
  state::ProviderContainer container(
      nullptr, {circlePersonProfileProvider.overrideWith([](state::Ref, QString uid) {
        // Both answers are loaded data: a known person has a profile, and any other id has an
        // empty one, which is not the same as still loading.
        return uid == "ann" ? state::AsyncValue<std::optional<Profile>>::data(
                                  Profile{.uid = "ann", .displayName = "Ann"})
                            : state::AsyncValue<std::optional<Profile>>::data(std::nullopt);
      })});
  QStringList opened;
  const CircleNavigation navigation{.postDetail = [&](const QString& circle, const QString& post) {
    opened << circle + "/" + post;
    return circle + "/" + post;
  }};
  struct Case {
    CircleActivity activity;
    QString sentence;
  };
  // The id "created" turns a join into the founding of the circle, while another id reads as
  // adding people. An actor without a profile is "A member", and a missing actor id gives "A
  // former member". The kind "poll" has no sentence of its own and falls back to "did something".
  const std::vector<Case> cases = {
      {{.id = "created", .kind = "join", .actorUid = "ann", .count = 1},
       "Ann created the circle with 1 person"},
      {{.id = "created", .kind = "join", .actorUid = "ann", .count = 3},
       "Ann created the circle with 3 people"},
      {{.id = "j1", .kind = "join", .actorUid = "ann", .count = 2}, "Ann added 2 people"},
      {{.id = "m1", .kind = "media", .actorUid = "gone", .count = 1}, "A member shared 1 item"},
      {{.id = "p1", .kind = "post", .postId = "post7"}, "A former member wrote a post"},
      {{.id = "x", .kind = "poll", .actorUid = "ann"}, "Ann did something"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence.toStdString());
    ActivityRow row(container, "c1", c.activity, navigation);
    EXPECT_EQ(row.sentence(), c.sentence);
  }
}

}  // namespace
}  // namespace larkspan
