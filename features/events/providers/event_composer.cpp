/*
 * Saves answers, get-togethers and yearly dates, and reports each result as nothing on success or
 * a sentence to show. Each public method runs its counterpart ending in Now inside whileActing().
 * The counterpart checks what it can before writing, starts the repository's write and waits for
 * it through written(). Only after a success does it log an event through count().
 */
#include "core/providers/action_lifetime.h"
#include "core/telemetry/telemetry.h"
#include "features/events/domain/event_providers.h"
#include "features/events/domain/event_texts.h"
#include "features/invites/domain/membership_providers.h"

namespace larkspan {

namespace {

using Outcome = std::optional<QString>;

// Sentences made outside the coroutines (g++ 12 cannot keep a literal's array in a coroutine frame).
QString signInToAnswer() {
  return QStringLiteral("Sign in again to answer this.");
}
QString signInToCreate() {
  return QStringLiteral("Sign in again to create this.");
}
QString answerNotSaved() {
  return QStringLiteral("That answer could not be saved. Try again.");
}
QString gatheringNotSaved() {
  return QStringLiteral("This get-together could not be saved. Try again.");
}
QString dateNotSaved() {
  return QStringLiteral("This date could not be saved. Try again.");
}
QString finishesBeforeStart() {
  return QStringLiteral("It cannot finish before it starts.");
}
QString rsvpGiven() {
  return QStringLiteral("rsvp_given");
}
QString eventCreated() {
  return QStringLiteral("event_created");
}
QVariantMap parameter(const char* key, const QString& value) {
  return QVariantMap{{QString::fromLatin1(key), value}};
}

// Waits for the write: none when it succeeded, else the sentence. A write refused because nobody is signed
// in asks the member to sign in rather than to try again.
QCoro::Task<Outcome> written(QCoro::Task<void> write, QString signedOut, QString failed) {
  // The handlers just note the failure, 1 for signed out and 2 for anything else, and the sentence
  // is chosen afterwards. An exception from the awaited write doesn't get past this point, so
  // callers need only test the outcome.
  int outcome = 0;
  try {
    co_await std::move(write);
  } catch (const SignedOutException&) {
    outcome = 1;
  } catch (...) {
    outcome = 2;
  }
  if (outcome == 1)
    co_return signedOut;
  if (outcome == 2)
    co_return failed;
  co_return std::nullopt;
}

}  // namespace

// Called after a wait, by which time the composer may no longer be live. The event then goes
// uncounted, though the write itself succeeded.
void EventComposer::count(const QString& event, const QVariantMap& parameters) {
  if (!isLive())
    return;
  ref().read(telemetryProvider)->logEvent(event, parameters);
}

QCoro::Task<Outcome> EventComposer::answer(QString circleId, QString eventId, RsvpStatus status) {
  // Captures the parameters by reference, which holds because they live in this coroutine's frame
  // and the co_await keeps that frame until the action ends. Returning the task without awaiting
  // it would leave the references dangling. The two methods below work the same way.
  auto action = [&] { return answerNow(circleId, eventId, status); };
  co_return co_await whileActing(ref(), action);
}

QCoro::Task<Outcome> EventComposer::createGathering(QString circleId, QString eventId, QString title,
                                                    DateTime startsAt, DateTime endsAt, QString place) {
  auto action = [&] { return createGatheringNow(circleId, eventId, title, startsAt, endsAt, place); };
  co_return co_await whileActing(ref(), action);
}

QCoro::Task<Outcome> EventComposer::createRecurring(QString eventId, DateTime startsAt, QString title) {
  auto action = [&] { return createRecurringNow(eventId, startsAt, title); };
  co_return co_await whileActing(ref(), action);
}

QCoro::Task<Outcome> EventComposer::answerNow(QString circleId, QString eventId, RsvpStatus status) {
  state::Ref& r = ref();
  // Answers at once when nobody is signed in. A sign-out that shows up only during the write is
  // turned into the same sentence by written().
  if (!r.read(connectionUidProvider))
    co_return signInToAnswer();
  // While the answers are not available the chosen status is set, never withdrawn.
  const auto answers = r.read(eventRsvpsProvider(EventKey(circleId, eventId)));
  const std::optional<RsvpStatus> current = answers.data() ? answers.data()->mine() : std::nullopt;
  // Choosing the status already held takes it back. With going stored, going again writes an empty
  // status, while maybe replaces it. An unknown answer is empty and equals no status.
  const bool withdraw = current == status;
  const std::optional<RsvpStatus> chosen = withdraw ? std::nullopt : std::optional<RsvpStatus>(status);
  const auto repository = r.read(eventRepositoryProvider);
  QCoro::Task<void> write = repository->rsvp(circleId, eventId, chosen);
  const Outcome outcome = co_await written(std::move(write), signInToAnswer(), answerNotSaved());
  if (outcome)
    co_return outcome;
  // Uses the withdraw value from before the write, since by now the watched answers may already
  // contain the change and the comparison would come out the other way.
  count(rsvpGiven(), parameter("status", withdraw ? QStringLiteral("withdrawn") : wireName(status)));
  co_return std::nullopt;
}

QCoro::Task<Outcome> EventComposer::createGatheringNow(QString circleId, QString eventId, QString title,
                                                       DateTime startsAt, DateTime endsAt, QString place) {
  // The checks run in a fixed order and the first problem is returned, so if title and place are
  // both refused, only the title's sentence is shown. Nothing is written until all of them pass.
  if (auto problem = eventTitleError(title))
    co_return problem;
  if (auto problem = eventPlaceError(place))
    co_return problem;
  // An end equal to the start is accepted.
  if (endsAt < startsAt)
    co_return finishesBeforeStart();
  state::Ref& r = ref();
  if (!r.read(connectionUidProvider))
    co_return signInToCreate();
  const auto repository = r.read(eventRepositoryProvider);
  QCoro::Task<void> write =
      repository->createEvent(circleId, eventId, EventKind::gathering, title, startsAt, endsAt, place);
  const Outcome outcome = co_await written(std::move(write), signInToCreate(), gatheringNotSaved());
  if (outcome)
    co_return outcome;
  count(eventCreated(), parameter("kind", wireName(EventKind::gathering)));
  co_return std::nullopt;
}

// Takes no circle, end or place, so only the title and the sign-in are checked before the write.
QCoro::Task<Outcome> EventComposer::createRecurringNow(QString eventId, DateTime startsAt, QString title) {
  if (auto problem = eventTitleError(title))
    co_return problem;
  state::Ref& r = ref();
  if (!r.read(connectionUidProvider))
    co_return signInToCreate();
  const auto repository = r.read(eventRepositoryProvider);
  // Passes the event id on unchanged, so a second try with the same id addresses the same event.
  QCoro::Task<void> write = repository->createMyEvent(eventId, startsAt, title);
  const Outcome outcome = co_await written(std::move(write), signInToCreate(), dateNotSaved());
  if (outcome)
    co_return outcome;
  count(eventCreated(), parameter("kind", wireName(EventKind::recurring)));
  co_return std::nullopt;
}

}  // namespace larkspan
