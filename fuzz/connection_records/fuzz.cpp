// The connections' readers of outside input: the contact normalisers (e-mail, phone with a country), the
// connection records read from document fields, the callable results and a contacts page's body. The first
// byte picks the reader; the rest is text or JSON (see document_json.h). Records read or throw their format
// failure.

#include "features/connections/data/firebase_connection_repository.h"
#include "features/connections/data/google_contacts_service.h"
#include "features/connections/domain/connection_records.h"
#include "features/connections/domain/contact_hashing.h"
#include "fuzz/support/check.h"
#include "fuzz/support/document_json.h"
#include "platform/base/failure.h"

#include <array>
#include <cstdint>

using namespace larkspan;

namespace {

// Takes kinds 0 to 2. Input that does not parse into fields is skipped, and a reader's format
// failure passes through to the caller, which catches it.
void readFields(std::uint8_t kind, const std::uint8_t* data, std::size_t size) {
  const std::optional<fb::firestore::MapValue> fields = fuzz_support::documentFromJson(data, size);
  if (!fields)
    return;
  if (kind == 0)
    Connection::fromJson(*fields);
  else if (kind == 1)
    ConnectionRequest::fromJson(*fields);
  else
    BlockedPerson::fromJson(*fields);
}

// Takes kinds 0 to 5, with 5 landing in the default branch. As in readFields, unparsable input is
// skipped and failures are left to the caller.
void readResult(std::uint8_t kind, const std::uint8_t* data, std::size_t size) {
  const std::optional<QJsonObject> result = fuzz_support::objectFromJson(data, size);
  if (!result)
    return;
  switch (kind) {
    case 0:
      ConnectionRequestResult::fromJson(*result);
      break;
    case 1:
      ContactMatch::fromJson(*result);
      break;
    case 2:
      FirebaseConnectionRepository::readAcknowledgement(*result);
      break;
    case 3:
      FirebaseConnectionRepository::readInvitation(*result);
      break;
    case 4:
      FirebaseConnectionRepository::readLookup(*result);
      break;
    default:
      FirebaseConnectionRepository::readMatches(*result);
  }
}

}  // namespace

// The first byte does two jobs: its remainder by 12 selects the reader, and its quotient by 12
// selects a variant where the reader has one. The size check comes first because both data[0] and
// size - 1 depend on at least one byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::array<const char*, 4> kCountries{"", "US", "GB", "DE"};
  if (size == 0)
    return 0;
  const std::uint8_t kind = data[0] % 12;
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  // Kinds 0 and 1 run outside the try block, so a normaliser that throws, even a base::Failure,
  // ends the run as a finding. They are expected to return, not throw.
  if (kind == 0) {
    const std::optional<QString> email = normaliseContactEmail(text);
    // What normalises is a fixed point.
    FUZZ_CHECK(!email || normaliseContactEmail(*email) == email);
    return 0;
  }
  if (kind == 1) {
    // Byte 25 gives kind 1 and quotient 2, so the phone text is read with "GB".
    const char* country = kCountries[(data[0] / 12) % kCountries.size()];
    normaliseContactPhone(text,
                          *country ? std::optional<QString>(QString::fromLatin1(country)) : std::nullopt);
    return 0;
  }
  // Kinds 2 to 4 become 0 to 2 for readFields, and 5 to 10 become 0 to 5 for readResult. Kind 11
  // has to be tested first, or it would reach readResult as 6 and be taken by its default branch.
  // Just base::Failure is accepted as a rejection; other exceptions escape and count as findings.
  try {
    if (kind == 11) {
      // Bytes 11, 23 and 35 have quotients 0, 1 and 2 and so reach the three content types in
      // turn.
      static constexpr std::array<const char*, 3> kTypes{
          "application/json; charset=UTF-8", "application/json", "application/json; charset=\"utf-16\""};
      GoogleContactsService::readPageBody(
          QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)),
          QString::fromLatin1(kTypes[(data[0] / 12) % kTypes.size()]));
    } else if (kind < 5)
      readFields(kind - 2, data + 1, size - 1);
    else
      readResult(kind - 5, data + 1, size - 1);
  } catch (const base::Failure&) {
  }
  return 0;
}
