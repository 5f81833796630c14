/*
 * Shows the people page as the rows of one recycled list and serves as that list's delegate.
 * build() watches the providers, turns their state into ordered PeopleEntry rows and hands them to
 * model_; kind(), fixedWidget(), create(), bind() and canRebind() then tell the list how to show
 * each row. Fixed rows carry a ready widget, while person and contact rows carry only data that is
 * bound into pooled widgets. Widgets made for a single build are listed in transient_ and deleted
 * at the end of the next one, after the new rows are laid out.
 */
#include "features/connections/presentation/people_screen.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/widgets/accessible_node.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/info_card.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/open_route.h"
#include "features/circles/domain/circle.h"
#include "features/circles/domain/circle_providers.h"
#include "features/connections/domain/connection_providers.h"
#include "features/connections/domain/contact_matching.h"
#include "features/connections/presentation/connection_controls.h"
#include "features/connections/presentation/email_lookup_form.h"
#include "features/connections/presentation/invite_by_email_dialog.h"
#include "features/connections/presentation/person_connection_row.h"
#include "features/connections/presentation/person_row.h"
#include "features/invites/domain/membership_providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <cmath>

namespace larkspan {

namespace {

// kind() returns these and create() reads them back. create() tests only for kContactKind and
// makes a PersonConnectionRow for anything else, so a new pooled kind needs a branch there and in
// bind().
const QString kPersonKind = QStringLiteral("person");
const QString kContactKind = QStringLiteral("contact");
const QString kFixedKind = QStringLiteral("fixed");

// Collects errors across calls: failed is only ever raised, not cleared, so the caller starts it
// at false. A value with an error counts as failed and not as loading, even during a reload.
template <class T>
bool loading(const state::AsyncValue<T>& v, bool& failed) {
  failed = failed || v.hasError();
  return v.isLoading() && !v.hasError();
}
// Gives null on an error whatever data() holds, so a list that failed adds no rows. Callers must
// test for null before they test for empty.
template <class T>
const T* listOf(const state::AsyncValue<T>& v) {
  return v.hasError() ? nullptr : v.data();
}

// Layouts take whole pixels. Rounding turns 7.5 into 8, where a bare cast would give 7.
int px(qreal value) {
  return static_cast<int>(std::round(value));
}

// A contact row: the contact's name and first address, and "Invite".
class ContactRow final : public QWidget {
 public:
  ContactRow(std::function<void(const QString& email)> invite, QWidget* parent)
      : QWidget(parent), invite_(std::move(invite)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
  }
  // Builds the inner row anew for each contact. Deleting the old one also takes it out of the
  // layout; on the first bind row_ is null and the delete does nothing.
  void bind(const PeopleEntry& entry) {
    delete row_;
    auto* invite = new QPushButton(QStringLiteral("Invite"));
    setButtonKind(invite, ButtonKind::Outlined);
    invite->setAccessibleName(QStringLiteral("Invite ") + entry.contactName);
    // Copied because entry belongs to the model and is gone after the next setEntries(), while the
    // button can be clicked later.
    const QString email = entry.contactEmail;
    connect(invite, &QPushButton::clicked, this, [this, email] { invite_(email); });
    row_ = new PersonRow(entry.contactName, entry.contactLine, invite, std::nullopt, {}, this);
    layout()->addWidget(row_);
  }

 private:
  std::function<void(const QString&)> invite_;
  QPointer<PersonRow> row_;
};

}  // namespace

PeopleScreen::PeopleScreen(state::ProviderContainer& container, PeopleLocations locations, QWidget* parent)
    : ConsumerWidget(container, parent), locations_(std::move(locations)) {
  setObjectName(QStringLiteral("PeopleScreen"));
  const LarkTokens tokens = LarkTokensContext::tokens(parent);
  const AppThemePtr theme = AppTheme::of(parent);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  list_ = new RecycledListView(this);
  // The page sits on the canvas colour, as every settings-style page does.
  QPalette canvas = list_->viewport()->palette();
  canvas.setColor(QPalette::Window, tokens.canvas);
  canvas.setColor(QPalette::Base, tokens.canvas);
  canvas.setColor(QPalette::WindowText, tokens.textPrimary);
  list_->viewport()->setPalette(canvas);
  list_->viewport()->setAutoFillBackground(true);
  list_->setContentMaxWidth(480);
  list_->setContentMargins(px(tokens.spaceLg), px(tokens.spaceMd));
  outer->addWidget(list_);

  // The widgets made from here on live as long as the page and are placed again by each build with
  // own set to false. That is how text typed into lookup_ outlasts a rebuild.
  QWidget* page = list_->viewport();
  auto* title = new QLabel(QStringLiteral("People"), page);
  title->setAccessibleName(QStringLiteral("People"));
  applyTextStyle(title, theme->textTheme.headlineSmall);
  title_ = title;
  lookup_ = new EmailLookupForm(
      container, [this](const QString& uid) { openProfile(uid); }, page);
  const auto small = [&](const QString& text) {
    auto* label = new QLabel(text, page);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    applyTextStyle(label, theme->textTheme.bodySmall.withColor(tokens.textSecondary()));
    return label;
  };
  findNote_ = new QWidget(page);
  auto* notes = new QVBoxLayout(findNote_);
  notes->setContentsMargins(0, 0, 0, 0);
  notes->addWidget(small(QStringLiteral(
      "Google contacts are read only with your permission. Addresses and numbers are hashed on this device; "
      "only hashes are sent to Larkspan.")));
  auto* match = new QPushButton(QStringLiteral("Match Google contacts"));
  setButtonKind(match, ButtonKind::Outlined);
  connect(match, &QPushButton::clicked, this, [this] {
    // The explicit this-> is needed: the constructor's container parameter hides the member
    // function of the same name.
    auto matcher = this->container().notifier(contactMatchingProvider);
    matcher->showDisclosure();
    matcher->match(true);
  });
  notes->addWidget(match, 0, Qt::AlignLeft);
  matchButton_ = match;
  deviceCard_ =
      new InfoCard(QStringLiteral("People you know"),
                   QStringLiteral("Device contacts are available in the Android and iPhone apps. Here, "
                                  "use Google contacts, find someone by email or share an invite."),
                   page);
  inviteButtons_ = new QWidget(page);
  auto* row = new QHBoxLayout(inviteButtons_);
  row->setContentsMargins(0, px(tokens.spaceLg), 0, 0);
  auto* byEmail = new QPushButton(QStringLiteral("Invite by email"));
  setButtonKind(byEmail, ButtonKind::Primary);
  connect(byEmail, &QPushButton::clicked, this, [this] { openInvite(QString()); });
  inviteByEmail_ = byEmail;
  auto* people = new QPushButton(QStringLiteral("Invite people"));
  people->setFlat(true);
  setButtonKind(people, ButtonKind::Text);
  connect(people, &QPushButton::clicked, this, [this] { openRoute(this, locations_.invitePeople); });
  row->addWidget(byEmail);
  row->addWidget(people);
  row->addStretch(1);

  // Comes last because build() uses title_, lookup_, the notes and the buttons made above, and its
  // rows need a list that already has its model and delegate.
  list_->setModel(&model_);
  list_->setDelegate(this);
  rebuild();
}

// The personProfile callback may be empty, in which case choosing a person opens nothing.
void PeopleScreen::openProfile(const QString& uid) {
  if (locations_.personProfile)
    openRoute(this, locations_.personProfile(uid));
}

// Each call makes a new dialog, so invite ids are not shared between openings. open() returns at
// once, and WA_DeleteOnClose frees the dialog when it closes, so no pointer to it is kept.
void PeopleScreen::openInvite(const QString& email) {
  auto* dialog = new InviteByEmailDialog(container(), email, window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

// A contact with only a phone number arrives here with an empty string and is sent to the general
// invite page instead of the e-mail dialog.
void PeopleScreen::inviteContact(const QString& email) {
  if (email.isEmpty())
    openRoute(this, locations_.invitePeople);
  else
    openInvite(email);
}

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// Kind.
QString PeopleScreen::kind(const QModelIndex& index) const {
  switch (model_.entry(index.row()).kind) {
    case PeopleEntry::Kind::person:
      return kPersonKind;
    case PeopleEntry::Kind::contact:
      return kContactKind;
    case PeopleEntry::Kind::fixed:
      break;
  }
  return kFixedKind;
}

// Null for pooled rows, and also for a fixed row whose widget has been deleted, since the entry
// holds it by QPointer.
QWidget* PeopleScreen::fixedWidget(const QModelIndex& index) const {
  const PeopleEntry& entry = model_.entry(index.row());
  return entry.kind == PeopleEntry::Kind::fixed ? entry.widget.data() : nullptr;
}

// The new widget is blank: a person row starts with an empty uid and gets its person from bind().
QWidget* PeopleScreen::create(const QString& kind, QWidget* parent) {
  if (kind == kContactKind)
    return new ContactRow([this](const QString& email) { inviteContact(email); }, parent);
  return new PersonConnectionRow(
      container(), QString(), std::nullopt, std::nullopt, std::nullopt, Relationship::none,
      ConnectionSource::contacts, [this](QString uid) { openProfile(uid); }, parent);
}

// The static casts rest on kind() and create() agreeing about which widget class serves which
// entry. If one changes without the other, the cast reads the wrong type.
void PeopleScreen::bind(QWidget* widget, const QModelIndex& index) {
  const PeopleEntry& entry = model_.entry(index.row());
  if (entry.kind == PeopleEntry::Kind::contact)
    static_cast<ContactRow*>(widget)->bind(entry);
  else
    static_cast<PersonConnectionRow*>(widget)->bind(entry.uid, entry.subtitle, entry.name, entry.photoPath,
                                                    entry.hint);
}

// A person row that is busy must keep its person, or the outcome of its action would appear beside
// someone else. Contact rows fail the cast and can be rebound at any time.
bool PeopleScreen::canRebind(const QWidget* widget) const {
  const auto* row = qobject_cast<const PersonConnectionRow*>(widget);
  return !row || !row->isBusy();
}

// All providers are watched before the first row is made, so the set being watched does not depend
// on which sections appear. The order of the calls below is the order of the rows on the page.
void PeopleScreen::build() {
  const AppThemePtr theme = AppTheme::of(this);
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const ContactMatchingState matching = watch(contactMatchingProvider);
  const auto incoming = watch(incomingRequestsProvider);
  const auto outgoing = watch(outgoingRequestsProvider);
  const auto connections = watch(myConnectionsProvider);
  const auto invitations = watch(circleInvitationsProvider);
  const int pending = watch(pendingInvitationsCountProvider);
  const auto claim = watch(claimEmailInvitesProvider);
  const auto membership = watch(currentMembershipProvider);
  const std::optional<QString> me = watch(memberStandingProvider).me;

  QWidget* page = list_->viewport();
  // Takes over the last build's widgets and leaves transient_ empty for this one. The old widgets
  // stay alive for now because the model still points at them.
  std::vector<QPointer<QWidget>> previous = std::exchange(transient_, {});
  std::vector<PeopleEntry> rows;
  // Fixed keys are positions within one build and not lasting names. With no invitations or
  // requests lookup_ is fixed/2, after the title and the note above it; a pending badge moves it
  // to fixed/3.
  int serial = 0;
  // With own true the widget is deleted after the next build, so pass false for anything kept in a
  // member.
  const auto fixed = [&](QWidget* widget, bool own = true) {
    if (own)
      transient_.emplace_back(widget);
    rows.push_back(PeopleEntry{
        .kind = PeopleEntry::Kind::fixed, .key = QStringLiteral("fixed/%1").arg(serial++), .widget = widget});
  };
  const auto label = [&](const QString& text, const LarkTextStyle& style) {
    auto* l = new QLabel(text, page);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    applyTextStyle(l, style);
    return l;
  };
  const auto small = [&](const QString& text) {
    fixed(label(text, theme->textTheme.bodySmall.withColor(tokens.textSecondary())));
  };
  const auto heading = [&](const QString& text) {
    auto* box = new QWidget(page);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, px(tokens.spaceLg), 0, px(tokens.spaceMd));
    auto* l = label(text, theme->textTheme.labelMedium);
    l->setAccessibleName(text);
    column->addWidget(l);
    fixed(box);
  };
  // Moves first into the box, which then owns it; only the box goes into transient_. Callers can
  // therefore pass a widget made without a parent.
  const auto withButton = [&](QWidget* first, const QString& text, std::function<void()> action) {
    auto* box = new QWidget(page);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    first->setParent(box);
    column->addWidget(first);
    auto* button = new QPushButton(text, box);
    button->setFlat(true);
    setButtonKind(button, ButtonKind::Text);
    button->setAccessibleName(text);
    connect(button, &QPushButton::clicked, this, std::move(action));
    column->addWidget(button, 0, Qt::AlignLeft);
    fixed(box);
  };
  const auto person = [&](const QString& key, const QString& uid, std::optional<QString> subtitle,
                          std::optional<QString> name = {}, std::optional<QString> photo = {},
                          Relationship hint = Relationship::none) {
    rows.push_back(PeopleEntry{.kind = PeopleEntry::Kind::person,
                               .key = key,
                               .uid = uid,
                               .subtitle = std::move(subtitle),
                               .name = std::move(name),
                               .photoPath = std::move(photo),
                               .hint = hint});
  };

  fixed(title_, false);
  // Pending count.
  if (pending > 0) {
    auto* box = new QWidget(page);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, px(tokens.spaceSm), 0, 0);
    auto* badge = label(QString::number(pending), theme->textTheme.labelMedium.withColor(tokens.canvas));
    badge->setAlignment(Qt::AlignCenter);
    badge->setMinimumWidth(22);
    badge->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 10px; padding: 1px 6px;").arg(tokens.accent.name()));
    // The label beside the badge already says the number, so a screen reader would otherwise read
    // it twice.
    setAccessibilityHidden(badge);
    line->addWidget(badge);
    line->addWidget(
        label(QStringLiteral("%1 pending %2")
                  .arg(pending)
                  .arg(pending == 1 ? QStringLiteral("invitation") : QStringLiteral("invitations")),
              theme->textTheme.titleMedium),
        1);
    fixed(box);
  }
  // Circle invitations.
  if (invitations.isLoading() && !invitations.hasError()) {
    auto* bar = new QProgressBar(page);
    // An equal minimum and maximum make Qt show a moving busy bar instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    bar->setAccessibleName(QStringLiteral("Loading circle invitations"));
    fixed(bar);
  } else if (invitations.hasError()) {
    withButton(new InlineError(QStringLiteral("Could not load circle invitations.")),
               QStringLiteral("Retry invitations"),
               [this] { container().invalidate(circleInvitationsProvider); });
  } else if (const auto* list = invitations.data(); list && !list->empty()) {
    heading(QStringLiteral("Circle invitations"));
    for (const CircleInvitation& invitation : *list) {
      // Either way the row goes into transient_ and is deleted after the next build, so
      // circleInvitationRow must return a new widget on each call.
      QWidget* row = locations_.circleInvitationRow
                         ? locations_.circleInvitationRow(invitation, page)
                         : new PersonRow(invitation.name, QStringLiteral("From ") + invitation.invitedByName,
                                         nullptr, std::nullopt, {}, page);
      fixed(row);
    }
  }
  // Requests for you.
  if (const auto* list = listOf(incoming); list && !list->isEmpty()) {
    heading(QStringLiteral("Requests for you"));
    for (const ConnectionRequest& request : *list)
      person("in/" + me.value_or(QString()) + "/" + request.id, request.fromUid,
             QStringLiteral("Would like to connect"));
  }
  // Finding people.
  small(QStringLiteral("Find people by email, contacts or an invite."));
  fixed(lookup_, false);
  matchButton_->setEnabled(!matching.busy && me.has_value());
  fixed(findNote_, false);
  fixed(deviceCard_, false);
  if (matching.permission == ContactsPermission::denied)
    withButton(
        label(QStringLiteral("Contacts access is off. You can still invite people by email or share a link."),
              theme->textTheme.bodySmall.withColor(tokens.textSecondary())),
        QStringLiteral("Open contact settings"),
        [this] { container().read(contactsServiceProvider)->openSettings(); });
  if (matching.errorMessage)
    fixed(new InlineError(*matching.errorMessage, page));
  if (matching.partial)
    small(QStringLiteral("Some addresses could not be checked. Only completed results are shown."));
  // The claim of e-mail invitations.
  if (claim.hasError() && !claim.isLoading())
    withButton(new InlineError(QStringLiteral("Could not check for email invitations.")),
               QStringLiteral("Check invitations again"),
               [this] { container().invalidate(claimEmailInvitesProvider); });
  // The connection lists.
  bool failed = false;
  // The single | runs all three calls. With || a loading first list would end the test early, and
  // a failure in the third would show a spinner instead of the retry button.
  const bool anyLoading =
      loading(incoming, failed) | loading(outgoing, failed) | loading(connections, failed);
  // A failure takes precedence over loading, and one notice serves all three lists. Lists that did
  // arrive are still shown below it.
  if (failed)
    withButton(new InlineError(QStringLiteral("Could not load your connections.")),
               QStringLiteral("Try again"), [this] { refreshMemberLists(container()); });
  else if (anyLoading) {
    auto* box = new QWidget(page);
    auto* centre = new QHBoxLayout(box);
    centre->addWidget(new ButtonProgress(std::nullopt, std::nullopt, box), 0, Qt::AlignHCenter);
    fixed(box);
  }
  if (const auto* list = listOf(outgoing); list && !list->isEmpty()) {
    heading(QStringLiteral("Requests you sent"));
    for (const ConnectionRequest& request : *list)
      person("out/" + request.id, request.toUid, QStringLiteral("Requested · waiting"));
  }
  const auto* in = listOf(incoming);
  const auto* out = listOf(outgoing);
  const auto* mine = listOf(connections);
  // Says there are no connections only when all three lists have arrived and are empty; one that
  // failed or is still loading leaves the answer open. After a contact match the sections below
  // speak for the result.
  if (in && out && mine && !incoming.isLoading() && !outgoing.isLoading() && !connections.isLoading() &&
      in->isEmpty() && out->isEmpty() && mine->isEmpty() && !matching.hasResult)
    small(QStringLiteral("No connections yet. Find the people you know, or invite them."));
  if (mine && !mine->isEmpty()) {
    heading(QStringLiteral("Your connections"));
    for (const Connection& connection : *mine)
      person("connection/" + connection.otherUid, connection.otherUid, std::nullopt);
  }
  // People found among the contacts, less those already connected or asked.
  QSet<QString> known;
  for (const auto* list : {in, out})
    if (list)
      for (const ConnectionRequest& r : *list)
        known.insert(r.fromUid == me ? r.toUid : r.fromUid);
  if (mine)
    for (const Connection& c : *mine)
      known.insert(c.otherUid);
  QList<ContactMatch> fresh;
  for (const ContactMatch& match : matching.matches)
    if (!known.contains(match.uid))
      fresh.append(match);
  // Leaves the section out when there were matches but all are known already. Three matches with
  // one known give "2 people you know"; no matches at all give a count of 0 and the note below.
  if (matching.hasResult && (matching.matches.isEmpty() || !fresh.isEmpty())) {
    heading(QStringLiteral("%1 %2 you know")
                .arg(fresh.size())
                .arg(fresh.size() == 1 ? QStringLiteral("person") : QStringLiteral("people")));
    if (matching.matches.isEmpty())
      small(QStringLiteral("No matches this time. Some people have contact matching switched off."));
    for (const ContactMatch& match : fresh)
      person("match/" + match.uid, match.uid, QStringLiteral("From your contacts"), match.displayName,
             match.photoPath, match.relationship);
  }
  if (!matching.unmatched.isEmpty()) {
    heading(QStringLiteral("No match"));
    small(QStringLiteral(
        "This does not tell you whether someone has an account. Some people have matching switched off."));
    // Contacts are keyed by position because names can repeat or be missing: two contacts with the
    // same name still get contact/0 and contact/1.
    int n = 0;
    for (const DeviceContact& contact : matching.unmatched) {
      // The second line prefers an e-mail address, then a phone number, then nothing. contactEmail
      // below never takes the phone number, which is what lets inviteContact() tell the two cases
      // apart.
      const QString second = !contact.emails.isEmpty()   ? contact.emails.first()
                             : !contact.phones.isEmpty() ? contact.phones.first()
                                                         : QString();
      rows.push_back(PeopleEntry{
          .kind = PeopleEntry::Kind::contact,
          .key = QStringLiteral("contact/%1").arg(n++),
          .contactName = contact.displayName.isEmpty() ? QStringLiteral("Contact") : contact.displayName,
          .contactLine = second,
          .contactEmail = contact.emails.isEmpty() ? QString() : contact.emails.first()});
    }
  }
  // How you joined.
  const std::optional<Membership>* joined = membership.value();
  const Membership* mine_ = joined && *joined ? &**joined : nullptr;
  if (mine_ && mine_->invitedByName) {
    fixed(new InfoCard(QStringLiteral("How you joined"),
                       QStringLiteral("You joined through %1's invite.").arg(*mine_->invitedByName), page));
    if (mine_->invitedByUid) {
      auto* controls = qobject_cast<ConnectionControls*>(howYouJoinedControls_);
      // The controls are kept from build to build so that their own state is not lost, and are
      // made again only when the inviter's uid differs. The old row in the model holds them by
      // QPointer, which turns null on the delete.
      if (!controls || controls->uid() != *mine_->invitedByUid) {
        delete howYouJoinedControls_;
        controls = new ConnectionControls(container(), *mine_->invitedByUid, false, Relationship::none,
                                          QStringLiteral("Send a request"), ConnectionSource::contacts, page);
        howYouJoinedControls_ = controls;
      }
      fixed(controls, false);
    }
  }
  // Inviting someone new.
  inviteByEmail_->setEnabled(me.has_value());
  fixed(inviteButtons_, false);

  // The order matters: the new rows go in, the list lays them out at once, and only then are the
  // old widgets deleted, when no row refers to them any longer. An entry whose widget has already
  // gone is null, and deleting it does nothing.
  model_.setEntries(std::move(rows));
  list_->relayoutNow();
  for (const QPointer<QWidget>& stale : previous)
    delete stale;
}

}  // namespace larkspan
