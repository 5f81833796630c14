#include "features/connections/presentation/people_screen.h"

#include "core/theme/app_theme.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/info_card.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/open_route.h"
#include "features/connections/domain/connection_providers.h"
#include "features/connections/domain/contact_matching.h"
#include "features/connections/presentation/email_lookup_form.h"
#include "features/connections/presentation/invite_by_email_dialog.h"
#include "features/connections/presentation/person_connection_row.h"
#include "features/connections/presentation/person_row.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <cmath>

namespace larkspan {

namespace {

template <class T>
bool loading(const state::AsyncValue<T>& v, bool& failed) {
  failed = failed || v.hasError();
  return v.isLoading() && !v.hasError();
}
template <class T>
const T* listOf(const state::AsyncValue<T>& v) {
  return v.hasError() ? nullptr : v.data();
}

}  // namespace

PeopleScreen::PeopleScreen(state::ProviderContainer& container, PeopleLocations locations, QWidget* parent)
    : ConsumerWidget(container, parent), locations_(std::move(locations)) {
  setObjectName(QStringLiteral("PeopleScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget(scroll);
  // The page sits on the canvas colour, as every settings-style page does.
  QPalette canvas = holder->palette();
  const LarkTokens tokens = LarkTokensContext::tokens(parent);
  canvas.setColor(QPalette::Window, tokens.canvas);
  canvas.setColor(QPalette::WindowText, tokens.textPrimary);
  holder->setPalette(canvas);
  holder->setAutoFillBackground(true);
  auto* centred = new QHBoxLayout(holder);
  page_ = new QWidget(holder);
  page_->setMaximumWidth(480);
  centred->addStretch(1);
  centred->addWidget(page_, 100);
  centred->addStretch(1);
  auto* column = new QVBoxLayout(page_);
  auto* title = new QLabel(QStringLiteral("People"), page_);
  title->setAccessibleName(QStringLiteral("People"));
  applyTextStyle(title, AppTheme::of(parent)->textTheme.headlineSmall);
  column->addWidget(title);
  sections_ = new QVBoxLayout;
  column->addLayout(sections_);
  column->addStretch(1);
  scroll->setWidget(holder);
  outer->addWidget(scroll);
  lookup_ = new EmailLookupForm(
      container, [this](const QString& uid) { openProfile(uid); }, page_);
  rebuild();
}

void PeopleScreen::openProfile(const QString& uid) {
  if (locations_.personProfile)
    openRoute(this, locations_.personProfile(uid));
}

void PeopleScreen::openInvite(const QString& email) {
  auto* dialog = new InviteByEmailDialog(container(), email, window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

void PeopleScreen::build() {
  const AppThemePtr theme = AppTheme::of(this);
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const ContactMatchingState matching = watch(contactMatchingProvider);
  const auto incoming = watch(incomingRequestsProvider);
  const auto outgoing = watch(outgoingRequestsProvider);
  const auto connections = watch(myConnectionsProvider);
  const std::optional<QString> me = watch(memberStandingProvider).me;

  lookup_->setParent(page_);
  QHash<QString, QPointer<QWidget>> previous = std::exchange(rows_, {});
  QSet<QWidget*> kept;
  for (const auto& row : previous)
    if (row)
      kept.insert(row);
  while (QLayoutItem* item = sections_->takeAt(0)) {
    if (QWidget* w = item->widget(); w && w != lookup_ && !kept.contains(w))
      delete w;
    delete item;
  }
  auto small = [&](const QString& text) {
    auto* label = new QLabel(text, page_);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    applyTextStyle(label, theme->textTheme.bodySmall.withColor(tokens.textSecondary()));
    sections_->addWidget(label);
  };
  auto heading = [&](const QString& text) {
    sections_->addSpacing(static_cast<int>(std::round(tokens.spaceLg)));
    auto* label = new QLabel(text, page_);
    label->setAccessibleName(text);
    applyTextStyle(label, theme->textTheme.labelMedium);
    sections_->addWidget(label);
    sections_->addSpacing(static_cast<int>(std::round(tokens.spaceMd)));
  };
  auto personRow = [&](const QString& key, const QString& uid, std::optional<QString> subtitle,
                       std::optional<QString> name = {}, std::optional<QString> photo = {},
                       Relationship hint = Relationship::none) {
    QPointer<QWidget> row = previous.take(key);
    if (!row)
      row = new PersonConnectionRow(
          container(), uid, std::move(subtitle), std::move(name), std::move(photo), hint,
          ConnectionSource::contacts, [this](QString other) { openProfile(other); }, page_);
    rows_.insert(key, row);
    sections_->addWidget(row);
  };
  auto textButton = [&](const QString& text, auto action, bool enabled = true) {
    auto* button = new QPushButton(text, page_);
    button->setAccessibleName(text);
    button->setEnabled(enabled);
    connect(button, &QPushButton::clicked, this, action);
    return button;
  };

  // Requests for you.
  if (const auto* list = listOf(incoming); list && !list->isEmpty()) {
    heading(QStringLiteral("Requests for you"));
    for (const ConnectionRequest& request : *list)
      personRow("in/" + me.value_or(QString()) + "/" + request.id, request.fromUid,
                QStringLiteral("Would like to connect"));
  }
  // Finding people.
  small(QStringLiteral("Find people by email, contacts or an invite."));
  sections_->addWidget(lookup_);
  small(QStringLiteral(
      "Google contacts are read only with your permission. Addresses and numbers are hashed on "
      "this device; only hashes are sent to Larkspan."));
  sections_->addWidget(textButton(
                           QStringLiteral("Match Google contacts"),
                           [this] {
                             auto matcher = container().notifier(contactMatchingProvider);
                             matcher->showDisclosure();
                             matcher->match(true);
                           },
                           !matching.busy && me.has_value()),
                       0, Qt::AlignLeft);
  sections_->addWidget(
      new InfoCard(QStringLiteral("People you know"),
                   QStringLiteral("Device contacts are available in the Android and iPhone apps. "
                                  "Here, use Google contacts, find someone by email or share an "
                                  "invite."),
                   page_));
  if (matching.permission == ContactsPermission::denied) {
    small(QStringLiteral("Contacts access is off. You can still invite people by email or share a link."));
    sections_->addWidget(textButton(QStringLiteral("Open contact settings"),
                                    [this] { container().read(contactsServiceProvider)->openSettings(); }),
                         0, Qt::AlignLeft);
  }
  if (matching.errorMessage)
    sections_->addWidget(new InlineError(*matching.errorMessage, page_));
  if (matching.partial)
    small(QStringLiteral("Some addresses could not be checked. Only completed results are shown."));
  // The connection lists.
  bool failed = false;
  const bool anyLoading =
      loading(incoming, failed) | loading(outgoing, failed) | loading(connections, failed);
  if (failed) {
    sections_->addWidget(new InlineError(QStringLiteral("Could not load your connections."), page_));
    sections_->addWidget(textButton(QStringLiteral("Try again"), [this] { refreshMemberLists(container()); }),
                         0, Qt::AlignLeft);
  } else if (anyLoading) {
    sections_->addWidget(new ButtonProgress(std::nullopt, std::nullopt, page_), 0, Qt::AlignHCenter);
  }
  if (const auto* list = listOf(outgoing); list && !list->isEmpty()) {
    heading(QStringLiteral("Requests you sent"));
    for (const ConnectionRequest& request : *list)
      personRow("out/" + request.id, request.toUid, QStringLiteral("Requested · waiting"));
  }
  const auto* in = listOf(incoming);
  const auto* out = listOf(outgoing);
  const auto* mine = listOf(connections);
  if (in && out && mine && !incoming.isLoading() && !outgoing.isLoading() && !connections.isLoading() &&
      in->isEmpty() && out->isEmpty() && mine->isEmpty() && !matching.hasResult)
    small(QStringLiteral("No connections yet. Find the people you know, or invite them."));
  if (mine && !mine->isEmpty()) {
    heading(QStringLiteral("Your connections"));
    for (const Connection& connection : *mine)
      personRow("connection/" + connection.otherUid, connection.otherUid, std::nullopt);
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
  if (matching.hasResult && (matching.matches.isEmpty() || !fresh.isEmpty())) {
    heading(QStringLiteral("%1 %2 you know")
                .arg(fresh.size())
                .arg(fresh.size() == 1 ? QStringLiteral("person") : QStringLiteral("people")));
    if (matching.matches.isEmpty())
      small(QStringLiteral("No matches this time. Some people have contact matching switched off."));
    for (const ContactMatch& match : fresh)
      personRow("match/" + match.uid, match.uid, QStringLiteral("From your contacts"), match.displayName,
                match.photoPath, match.relationship);
  }
  if (!matching.unmatched.isEmpty()) {
    heading(QStringLiteral("No match"));
    small(
        QStringLiteral("This does not tell you whether someone has an account. Some people have matching "
                       "switched off."));
    for (const DeviceContact& contact : matching.unmatched) {
      const QString second = !contact.emails.isEmpty()   ? contact.emails.first()
                             : !contact.phones.isEmpty() ? contact.phones.first()
                                                         : QString();
      const QString email = contact.emails.isEmpty() ? QString() : contact.emails.first();
      auto* invite = textButton(QStringLiteral("Invite"), [this, email] {
        if (email.isEmpty())
          openRoute(this, locations_.invitePeople);
        else
          openInvite(email);
      });
      sections_->addWidget(
          new PersonRow(contact.displayName.isEmpty() ? QStringLiteral("Contact") : contact.displayName,
                        second, invite, std::nullopt, {}, page_));
    }
  }
  for (const auto& stale : previous)
    delete stale;
  // Inviting someone new.
  sections_->addSpacing(static_cast<int>(std::round(tokens.spaceLg)));
  auto* invites = new QWidget(page_);
  auto* row = new QHBoxLayout(invites);
  row->setContentsMargins(0, 0, 0, 0);
  auto* byEmail = textButton(
      QStringLiteral("Invite by email"), [this] { openInvite(QString()); }, me.has_value());
  byEmail->setDefault(true);
  row->addWidget(byEmail);
  auto* people =
      textButton(QStringLiteral("Invite people"), [this] { openRoute(this, locations_.invitePeople); });
  people->setFlat(true);
  row->addWidget(people);
  row->addStretch(1);
  sections_->addWidget(invites);
}

}  // namespace larkspan
