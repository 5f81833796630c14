// The invite records and callable results read from document fields: the first byte picks the reader, the
// rest is the fields as JSON (see document_json.h). Each reads or throws its format failure; the membership
// reader and the group cap parser never throw.

#include "features/invites/domain/invite_limits.h"
#include "features/invites/domain/invite_link.h"
#include "features/invites/domain/invite_records.h"
#include "features/invites/domain/membership.h"
#include "fuzz/support/check.h"
#include "fuzz/support/document_json.h"
#include "platform/base/failure.h"

#include <cstdint>

using namespace larkspan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t kind = data[0] % 7;
  if (kind == 6) {
    const auto cap = InviteLimits::parseGroupCap(
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)));
    FUZZ_CHECK(!cap || (*cap >= 1 && *cap <= (qint64{1} << 53) - 1));
    return 0;
  }
  const std::optional<fb::firestore::MapValue> fields = fuzz_support::documentFromJson(data + 1, size - 1);
  if (!fields)
    return 0;
  if (kind == 5) {
    const std::optional<Membership> membership = Membership::fromAccountData(QStringLiteral("u1"), fields);
    FUZZ_CHECK(!membership || membership->uid == QStringLiteral("u1"));
    return 0;
  }
  try {
    switch (kind) {
      case 0:
        InviteAllowance::fromJson(*fields);
        break;
      case 1:
        InvitePreview::fromJson(*fields);
        break;
      case 2:
        InviteSeat::fromJson(*fields);
        break;
      case 3:
        InviteJoinResult::fromJson(*fields);
        break;
      default:
        InviteLink::fromJson(*fields);
    }
  } catch (const base::Failure&) {
  }
  return 0;
}
