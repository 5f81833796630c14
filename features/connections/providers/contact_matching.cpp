/*
 * Matches a contact source against members by hashes and keeps the outcome as one state value. A
 * run in match() reads the contacts, hashes them in the background, sends the distinct hashes in
 * batches, and sorts the contacts into matched and unmatched. Every run takes a number from runs_,
 * and after each wait it goes on only if that number and the member are still the current ones. A
 * change of member therefore resets the state and silently ends a run in progress.
 */
#include "features/connections/domain/contact_matching.h"

#include "features/connections/domain/connection_failure.h"
#include "features/connections/domain/connection_providers.h"
#include "features/connections/domain/contact_hashing.h"
#include "features/invites/domain/membership_providers.h"

#include <QHash>
#include <QSet>

namespace larkspan {

namespace {

const QString kCouldNotMatch = QStringLiteral("Could not match your contacts. Try again.");

// One entry per uid, at the place of its first match with the values of its last; never the member.
QList<ContactMatch> onePerPerson(const QList<ContactMatch>& found, const QString& self) {
  QList<ContactMatch> people;
  // Maps a uid to its index in people. Matches A1, B1, A2 become A2, B1: the second A overwrites
  // index 0 and keeps its place.
  QHash<QString, qsizetype> at;
  for (const ContactMatch& match : found) {
    if (match.uid == self)
      continue;
    if (auto it = at.find(match.uid); it != at.end()) {
      people[*it] = match;
    } else {
      at.insert(match.uid, people.size());
      people.append(match);
    }
  }
  return people;
}

}  // namespace

ContactMatchingState ContactMatching::build() {
  ref().watch(connectionUidProvider);
  // Makes the number held by a run in progress stale, so it cannot write the former member's
  // contacts into the new state.
  ++runs_;
  return ContactMatchingState{};
}

void ContactMatching::showDisclosure() {
  if (!state().busy)
    setState(ContactMatchingState{});
}

void ContactMatching::notNow() {
  if (!state().busy)
    setState(ContactMatchingState{.disclosureVisible = false});
}

// Drops the person from the matches only; the rest of the result stays, and the contact does not
// move to the unmatched ones.
void ContactMatching::removeMatch(const QString& uid) {
  ContactMatchingState next = state();
  next.matches.removeIf([&uid](const ContactMatch& match) { return match.uid == uid; });
  setState(std::move(next));
}

QCoro::Task<void> ContactMatching::match(bool google) {
  const std::optional<QString> uid = ref().read(connectionUidProvider);
  // Nothing is read unless the disclosure is on show, so notNow() or a finished result has to be
  // followed by showDisclosure() before another run.
  if (state().busy || !uid || !state().disclosureVisible)
    co_return;
  const int run = ++runs_;
  const QString self = *uid;
  auto current = buildLiveness().andWhile(
      [this, run, self] { return runs_ == run && ref().read(connectionUidProvider) == self; });
  const std::shared_ptr<ContactsService> source =
      ref().read(google ? googleContactsServiceProvider : contactsServiceProvider);
  const std::shared_ptr<ConnectionRepository> repository = ref().read(connectionRepositoryProvider);
  const std::optional<QString> countryCode = source->countryCode();
  // Set before the first suspension, so a second call finds busy and returns.
  setState(ContactMatchingState{.busy = true});

  bool failed = false;
  try {
    const ContactsReadResult read = co_await source->requestAndRead();
    if (!current)
      co_return;
    if (read.permission != ContactsPermission::granted && read.permission != ContactsPermission::limited) {
      setState(ContactMatchingState{.permission = read.permission});
      co_return;
    }
    QList<HashedContact> hashed = co_await hashDeviceContactsInBackground(read.contacts, countryCode);
    if (!current)
      co_return;
    // Contacts can share a hash, such as a common number. Each is sent once, in order of first
    // appearance, so the cap below keeps the earliest ones.
    QStringList distinct;
    QSet<QString> seen;
    for (const HashedContact& contact : hashed)
      for (const QString& hash : contact.hashes)
        if (!seen.contains(hash)) {
          seen.insert(hash);
          distinct.append(hash);
        }
    const QStringList toSend = distinct.mid(0, kMaxHashes);

    QList<ContactMatch> found;
    QSet<QString> answered;
    std::optional<QString> message;
    for (qsizetype start = 0; start < toSend.size(); start += kBatchSize) {
      if (!current)
        co_return;
      const QStringList batch = toSend.mid(start, kBatchSize);
      std::optional<ConnectionFailure> refused;
      QList<ContactMatch> matches;
      try {
        matches = co_await repository->matchContacts(batch);
      } catch (const ConnectionFailure& failure) {
        refused = failure;
      }
      // A refused batch ends the sending but not the run: matches from earlier batches are kept
      // and shown with the message. Any other exception goes to the outer handler and discards
      // them.
      if (refused) {
        message = refused->message();
        break;
      }
      found.append(matches);
      // Records that the hashes were asked about, whether or not they matched.
      for (const QString& hash : batch)
        answered.insert(hash);
    }
    if (!current)
      co_return;

    QSet<QString> matched;
    for (const ContactMatch& match : found)
      matched.insert(match.hash);
    QList<DeviceContact> unmatched;
    for (const HashedContact& contact : hashed) {
      if (contact.hashes.isEmpty())
        continue;
      // A contact counts as unmatched only when all its hashes were answered. If one of two was
      // cut by the cap or lost with a refused batch, it might still have matched, so the contact
      // is left out.
      const bool allAnswered =
          std::all_of(contact.hashes.begin(), contact.hashes.end(),
                      [&answered](const QString& hash) { return answered.contains(hash); });
      const bool anyMatched = std::any_of(contact.hashes.begin(), contact.hashes.end(),
                                          [&matched](const QString& hash) { return matched.contains(hash); });
      if (allAnswered && !anyMatched)
        unmatched.append(contact.contact);
    }
    // partial compares with distinct, not toSend, so it is true after a cut by the cap as well as
    // after a refused batch.
    setState(ContactMatchingState{.disclosureVisible = false,
                                  .busy = false,
                                  .permission = read.permission,
                                  .matches = onePerPerson(found, self),
                                  .unmatched = std::move(unmatched),
                                  .hasResult = true,
                                  .partial = answered.size() < distinct.size(),
                                  .errorMessage = message});
    // Comes last because it gives hashed away; the unmatched contacts were copied out above.
    releaseInBackground(std::move(hashed));
  } catch (...) {
    failed = true;
  }
  // A run that has been overtaken keeps its failure to itself instead of overwriting the newer
  // state.
  if (failed && current)
    setState(ContactMatchingState{.errorMessage = kCouldNotMatch});
}

const state::NotifierProvider<ContactMatching> contactMatchingProvider{"contactMatchingProvider"};

}  // namespace larkspan
