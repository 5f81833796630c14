/*
 * Stands in for the profile repository, avatar repository and picker, so that form tests can
 * script outcomes and read back what was asked. The repositories log a write before they wait or
 * fail, which makes refused attempts visible too. Failure flags stay set until the test clears
 * them, while a gate serves one create and a scripted pick is used up by its call. An uploaded
 * path can be turned into a local address by the same avatar repository, and tinyPhoto supplies
 * real image bytes for picks and fetches.
 */
#pragma once

// The profile forms' bench: profile and avatar repositories that record what they are asked and fail on
// request, a picker that answers what the test scripts, over the auth pages' scripted session.

#include "features/profile/domain/avatar_repository.h"
#include "features/profile/domain/profile_providers.h"
#include "features/profile/domain/profile_repository.h"
#include "tests/ui/auth_screens/auth_screen_support.h"

#include <QBuffer>
#include <QImage>

#include <deque>
#include <variant>

namespace larkspan::testing {

class RecordingProfiles final : public ProfileRepository {
 public:
  state::Stream<std::optional<Profile>> watchProfile(QString) override {
    return state::Stream<std::optional<Profile>>::never();
  }
  QCoro::Task<void> createProfile(QString uid, QString displayName,
                                  std::optional<QString> photoPath) override {
    log << QStringLiteral("create %1 %2 %3").arg(uid, displayName, photoPath.value_or("null"));
    // Moving the gate out leaves the member null, so only this create waits, and the local pointer
    // keeps the gate alive during the wait.
    if (auto waitFor = std::move(gate))
      co_await waitFor->pass();
    // Read after the gate, so a test can still change the outcome while the create is held.
    if (fail)
      throw std::runtime_error("write refused");
    co_return;
  }
  QCoro::Task<void> updateProfile(QString uid, QString displayName, std::optional<QString> photoPath,
                                  std::optional<QString> bio) override {
    log << QStringLiteral("update %1 %2 %3 %4")
               .arg(uid, displayName, photoPath.value_or("null"), bio.value_or("null"));
    if (fail)
      throw std::runtime_error("write refused");
    co_return;
  }
  QCoro::Task<void> setDiscoverable(QString uid, bool discoverable) override {
    log << QStringLiteral("discoverable %1 %2").arg(uid).arg(discoverable);
    co_return;
  }
  QStringList log;
  bool fail = false;
  std::shared_ptr<Gate> gate;  // holds the next create until opened
};

class RecordingAvatars final : public AvatarRepository {
 public:
  QCoro::Task<QString> upload(QString uid, QString fileId, PickedImage) override {
    // The path depends only on uid and fileId, so a retry with the same id names the same object.
    const QString path = QStringLiteral("users/%1/avatar/%2.png").arg(uid, fileId);
    log << QStringLiteral("upload ") + path;
    if (failUpload)
      throw AvatarFailure(AvatarFailureCode::uploadFailed);
    co_return path;
  }
  QCoro::Task<void> remove(QString path) override {
    log << QStringLiteral("delete ") + path;
    if (failDelete)
      throw AvatarFailure(AvatarFailureCode::unknown);
    co_return;
  }
  QCoro::Task<QString> downloadUrl(QString path) override {
    // Not logged, so the log holds only uploads and deletes.
    co_return QStringLiteral("http://127.0.0.1/") + path;
  }
  QStringList log;
  bool failUpload = false;
  bool failDelete = false;
};

// Each pick answers the next scripted outcome: a photo, none (cancelled) or a failure.
class ScriptedPicker final : public AvatarPicker {
 public:
  QCoro::Task<std::optional<PickedImage>> pick() override {
    ++picks;
    // With nothing scripted, the pick counts as cancelled.
    auto next = outcomes.empty() ? Outcome(std::optional<PickedImage>()) : outcomes.front();
    if (!outcomes.empty())
      outcomes.pop_front();
    if (auto* failure = std::get_if<std::exception_ptr>(&next))
      std::rethrow_exception(*failure);
    co_return std::get<std::optional<PickedImage>>(next);
  }
  using Outcome = std::variant<std::optional<PickedImage>, std::exception_ptr>;
  std::deque<Outcome> outcomes;
  int picks = 0;
};

// A tiny PNG of one colour.
inline PickedImage tinyPhoto(QColor color = Qt::darkCyan) {
  // The same colour gives the same bytes, so tests can compare two separately made photos.
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return PickedImage{bytes, QStringLiteral("image/png")};
}

}  // namespace larkspan::testing
