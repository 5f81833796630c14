#pragma once

#include "features/profile/domain/profile.h"
#include "platform/state/stream.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace larkspan {

// The profile documents "users/{uid}". Writes complete when the document database has done them and fail
// with its errors unchanged. UI thread only.
class ProfileRepository {
 public:
  virtual ~ProfileRepository() = default;

  // The live profile of a uid, or none once the server confirms there is no document; each value once.
  virtual state::Stream<std::optional<Profile>> watchProfile(QString uid) = 0;
  // The profile onboarding makes. A missing document is created whole; an existing one keeps everything but
  // the name and, when one is given, the photo.
  virtual QCoro::Task<void> createProfile(QString uid, QString displayName,
                                          std::optional<QString> photoPath) = 0;
  // Name, photo and bio of an existing document (none stores null); fails when there is none.
  virtual QCoro::Task<void> updateProfile(QString uid, QString displayName, std::optional<QString> photoPath,
                                          std::optional<QString> bio) = 0;
  virtual QCoro::Task<void> setDiscoverable(QString uid, bool discoverable) = 0;
};

}  // namespace larkspan
