#pragma once

#include "features/connections/domain/connection_records.h"
#include "features/connections/domain/contacts_service.h"
#include "platform/state/notifier_provider.h"
#include "platform/state/provider.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace larkspan {

// Where matching the member's contacts stands; replaced as a whole.
struct ContactMatchingState {
  bool disclosureVisible = true;
  bool busy = false;
  std::optional<ContactsPermission> permission;
  QList<ContactMatch> matches;     // one per person
  QList<DeviceContact> unmatched;  // contacts all of whose hashes were answered without a match
  bool hasResult = false;
  bool partial = false;  // fewer distinct hashes answered than the contacts gave
  std::optional<QString> errorMessage;

  friend bool operator==(const ContactMatchingState&, const ContactMatchingState&) = default;
};

// Matches the member's contacts against members by their hashes, in batches. Rebuilt (and any run in
// progress abandoned without writing) whenever the member gate changes; the router keeps it alive.
//
//   initial --match--> busy --> permission answer (disclosure shown)
//                           \-> result (disclosure hidden, maybe partial with a message)
//                           \-> failure message (disclosure shown)
class ContactMatching final : public state::Notifier<ContactMatchingState> {
 public:
  static constexpr int kMaxHashes = 5000;
  static constexpr int kBatchSize = 500;

  void showDisclosure();
  void notNow();
  // Reads the device store, or Google contacts with `google`; completes when the run ends; never fails.
  QCoro::Task<void> match(bool google = false);
  void removeMatch(const QString& uid);

 protected:
  ContactMatchingState build() override;

 private:
  int runs_ = 0;
};

// Keep-alive.
extern const state::NotifierProvider<ContactMatching> contactMatchingProvider;

// The two contact sources: the device's store and the member's Google contacts. Keep-alive.
extern const state::Provider<std::shared_ptr<ContactsService>> contactsServiceProvider;
extern const state::Provider<std::shared_ptr<ContactsService>> googleContactsServiceProvider;

}  // namespace larkspan
