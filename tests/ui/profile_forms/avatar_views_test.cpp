// The avatar views over the address and picture providers: a photo path resolved and shown, a picture that
// fails or does not decode falls back, bytes win, an avatar outside any consumer view shows no path; and the
// account's button to the settings page, also while the profile still loads.

#include "core/theme/app_theme.h"
#include "features/profile/presentation/account_avatar_button.h"
#include "features/profile/presentation/person_avatar.h"
#include "platform/router/router.h"
#include "platform/state/stream_controller.h"
#include "tests/ui/profile_forms/profile_form_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

namespace larkspan::testing {
namespace {

// A consumer view to hold the avatars, as every screen is.
class Host final : public state::ConsumerWidget {
 public:
  explicit Host(state::ProviderContainer& container) : ConsumerWidget(container) {}

 protected:
  // Nothing is watched here, so the host only serves as the consumer view that its child avatars
  // find above them.
  void build() override {}
};

// The picture override below matches these paths as suffixes of the address. kMissing matches no
// branch there, so it ends in the thrown failure.
const QString kGood = QStringLiteral("users/u1/avatar/good.png");
const QString kBroken = QStringLiteral("users/u1/avatar/broken.png");
const QString kMissing = QStringLiteral("users/u1/avatar/missing.png");

class AvatarViewsTest : public ::testing::Test {
 protected:
  // The members below are already initialised when this body runs, so the overrides can use
  // avatars, profile and fetched.
  AvatarViewsTest() {
    useAppTheme();
    container = std::make_unique<state::ProviderContainer>(
        nullptr,
        std::vector<state::Override>{
            avatarRepositoryProvider.overrideWithValue(std::static_pointer_cast<AvatarRepository>(avatars)),
            avatarImageProvider.overrideWith([this](state::Ref, QString address) -> QCoro::Task<QByteArray> {
              // Recorded before the outcome is chosen, so fetches that fail count as well.
              fetched << address;
              // The address is the path behind the prefix that RecordingAvatars::downloadUrl adds,
              // hence the suffix match.
              if (address.endsWith(kGood))
                co_return tinyPhoto().bytes;
              // The fetch succeeds and only decoding can fail, a different route to the
              // placeholder than the exception below.
              if (address.endsWith(kBroken))
                co_return QByteArray("not a picture");
              throw AvatarFailure(AvatarFailureCode::unknown, QStringLiteral("404"));
            }),
            currentProfileProvider.overrideWith([this](state::Ref) { return profile->stream(); }),
        });
  }
  // Settles while the container and the members its overrides capture are still alive.
  ~AvatarViewsTest() override { settle(container.get()); }

  // A picture takes several asynchronous steps, address first and then bytes, so one settle may
  // not reach the view. The short wait between rounds lets the event loop run.
  void turn() {
    for (int i = 0; i < 3; ++i) {
      settle(container.get());
      QTest::qWait(2);
    }
  }

  std::shared_ptr<RecordingAvatars> avatars = std::make_shared<RecordingAvatars>();
  std::shared_ptr<state::StreamController<std::optional<Profile>>> profile =
      std::make_shared<state::StreamController<std::optional<Profile>>>();
  QStringList fetched;
  // Declared last so that it is destroyed first, before the members its overrides reach through
  // this.
  std::unique_ptr<state::ProviderContainer> container;
};

TEST_F(AvatarViewsTest, APhotoPathIsResolvedOnceAndShownAndUnusablePicturesShowThePlaceholder) {
  Host host(*container);
  auto* first = new PersonAvatar(40, kGood, &host);
  auto* second = new PersonAvatar(40, kGood, &host);
  host.show();
  turn();
  EXPECT_TRUE(first->hasPicture());
  EXPECT_TRUE(second->hasPicture());
  EXPECT_EQ(fetched, QStringList{"http://127.0.0.1/" + kGood}) << "one fetch for both avatars";

  struct Case {
    QString path;
    bool picture;
  };
  // The avatar starts out showing kGood, so the first case proves that an undecodable picture
  // replaces a shown one. kGood comes last to prove that earlier failures don't stick.
  const Case cases[] = {{kBroken, false}, {kMissing, false}, {kGood, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    first->setPhotoPath(c.path);
    turn();
    EXPECT_EQ(first->hasPicture(), c.picture);
  }
  first->setPhotoPath(std::nullopt);
  turn();
  EXPECT_FALSE(first->hasPicture());
}

TEST_F(AvatarViewsTest, PickedBytesWinOverThePathAndAnAvatarOutsideAnyConsumerShowsNoPath) {
  Host host(*container);
  // The path yields no picture, so whatever shows later can come only from the bytes.
  auto* avatar = new PersonAvatar(56, kMissing, &host);
  host.show();
  turn();
  EXPECT_FALSE(avatar->hasPicture());
  // No turn() follows, because the bytes must show without waiting for the event loop.
  avatar->setBytes(tinyPhoto(Qt::red).bytes);
  EXPECT_TRUE(avatar->hasPicture()) << "picked bytes show at once";
  // Without bytes the avatar goes back to its path, which still has no picture.
  avatar->setBytes(std::nullopt);
  turn();
  EXPECT_FALSE(avatar->hasPicture());

  // An ordinary widget with no consumer view above it. kGood shows a picture under a Host, so its
  // absence here is down to the parent.
  QWidget plain;
  auto* alone = new PersonAvatar(40, kGood, &plain);
  plain.show();
  turn();
  EXPECT_FALSE(alone->hasPicture());
}

TEST_F(AvatarViewsTest, TheAccountButtonShowsTheLatestProfilesPhotoAndOpensSettingsWhileLoading) {
  router::RouterConfig config;
  auto& c = *container;
  // Filled in when the router builds the first page. The page owns the button, so the pointer is
  // good only while that page lives.
  AccountAvatarButton* button = nullptr;
  config.routes.push_back(router::Route{"/circles", QString(), [&c, &button](const router::RouteState&) {
                                          auto page = std::make_unique<Host>(c);
                                          button = new AccountAvatarButton(c, "/settings", page.get());
                                          return page;
                                        }});
  config.routes.push_back(router::Route{
      "/settings", QString(), [](const router::RouteState&) { return std::make_unique<QWidget>(); }});
  config.initialLocation = QStringLiteral("/circles");
  router::Router router(std::move(config));
  router.view()->resize(400, 400);
  router.view()->show();
  turn();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->size(), QSize(48, 48));
  EXPECT_EQ(button->avatar()->avatarSize(), 26);
  EXPECT_EQ(button->button()->accessibleName(), QStringLiteral("Settings"));
  EXPECT_EQ(button->button()->toolTip(), QStringLiteral("Settings"));
  EXPECT_FALSE(button->avatar()->hasPicture()) << "the empty ring while the profile loads";

  // The first event of the profile stream ends the loading state that the checks above ran in.
  profile->add(Profile{.uid = "u1", .displayName = "Ada", .photoPath = kGood});
  turn();
  EXPECT_TRUE(button->avatar()->hasPicture());
  // A failed reload keeps the photo of the profile it had.
  profile->addError(std::make_exception_ptr(std::runtime_error("offline")));
  turn();
  // Compares the path itself, which shows that the error left the earlier profile's data in place.
  EXPECT_EQ(button->avatar()->photoPath(), kGood);

  QTest::mouseClick(button->button(), Qt::LeftButton);
  turn();
  EXPECT_EQ(router.location(), QStringLiteral("/settings"));
  EXPECT_TRUE(router.canPop()) << "pushed, so the circles list is one step back";
}

}  // namespace
}  // namespace larkspan::testing
