/*
 * Shows the blocked people as one scrolling list in which the title, the note, the spinner, the
 * error and the spacing are rows too. The constructor makes those fixed widgets once and keeps
 * them hidden under the list's viewport. Each build() reads blockedPeopleProvider, chooses which
 * fixed widgets belong, adds an entry per person and replaces the entries of model_. The list asks
 * back through the delegate methods: fixedWidget() hands over a widget the page already has, while
 * create() and bind() make and fill the rows for people.
 */
#include "features/settings/presentation/blocked_people_screen.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/open_route.h"
#include "core/widgets/settings_layout.h"
#include "core/widgets/text_nav_bar.h"
#include "features/connections/domain/connection_providers.h"
#include "features/connections/presentation/person_connection_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace larkspan {

namespace {

const QString kPersonKind = QStringLiteral("person");
const QString kFixedKind = QStringLiteral("fixed");

// Rounds a design length to whole pixels and turns a negative one into 0: 15.6 becomes 16, and -3
// becomes 0.
int px(qreal value) {
  return static_cast<int>(std::lround(std::max<qreal>(0, value)));
}

QLabel* wrapped(const QString& text, const LarkTextStyle& style) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  applyTextStyle(label, style);
  return label;
}

}  // namespace

BlockedPeopleScreen::BlockedPeopleScreen(state::ProviderContainer& container,
                                         BlockedPeopleLocations locations, QWidget* parent)
    : ConsumerWidget(container, parent), locations_(std::move(locations)) {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(new TextNavBar(QStringLiteral("Settings"), locations_.settings));

  // The settings frame's column: at most SettingsLayout::kMaxWidth wide with its side padding, centred.
  list_ = new RecycledListView;
  QPalette canvas = list_->viewport()->palette();
  canvas.setColor(QPalette::Window, t.canvas);
  canvas.setColor(QPalette::Base, t.canvas);
  list_->viewport()->setPalette(canvas);
  list_->viewport()->setAutoFillBackground(true);
  // The limit is for the content alone, so both side paddings come off the frame's width. With a
  // frame of 600 and a padding of 16, rows would be at most 568 wide.
  list_->setContentMaxWidth(SettingsLayout::kMaxWidth - 2 * px(t.spaceLg));
  list_->setContentMargins(px(t.spaceLg), px(t.spaceMd));
  page->addWidget(list_, 1);

  title_ = own(settingsTitle(QStringLiteral("Blocked people")));
  gapBelowTitle_ = gap(t.spaceMd);
  note_ =
      own(wrapped(QStringLiteral("Unblocking lets you send a new request. It does not restore a connection."),
                  text.bodySmall));
  gapBelowNote_ = gap(t.spaceLg);

  // build() reaches the row to list through spinner_->parentWidget(), so the spinner must stay a
  // direct child of this wrapper. The same holds for error_ and its column below.
  spinner_ = new ButtonProgress(std::nullopt, QStringLiteral("Loading blocked people"));
  auto* spinnerRow = own(new QWidget);
  auto* centred = new QHBoxLayout(spinnerRow);
  centred->setContentsMargins(0, 0, 0, 0);
  centred->addWidget(spinner_, 0, Qt::AlignHCenter);

  auto* failure = own(new QWidget);
  auto* failureColumn = new QVBoxLayout(failure);
  failureColumn->setContentsMargins(0, 0, 0, 0);
  failureColumn->setSpacing(0);
  error_ = new InlineError(QStringLiteral("Could not load blocked people."));
  failureColumn->addWidget(error_);
  retry_ = new QPushButton(QStringLiteral("Try again"));
  retry_->setFlat(true);
  setButtonKind(retry_, ButtonKind::Text);
  // Here container is the constructor's parameter, which hides the accessor of that name, hence
  // this->container(). The click changes no widget itself; the new state arrives through build().
  connect(retry_, &QPushButton::clicked, this,
          [this] { this->container().invalidate(blockedPeopleProvider); });
  failureColumn->addWidget(retry_, 0, Qt::AlignLeft);

  // own() returns a plain QWidget, so the label is stored first to keep its QLabel type.
  empty_ = wrapped(QStringLiteral("You have not blocked anyone."), text.bodyMedium);
  own(empty_);
  // The list's own margin already gives spaceMd, so the foot adds just what is missing to reach
  // spaceXl.
  foot_ = gap(t.spaceXl - t.spaceMd);

  list_->setModel(&model_);
  list_->setDelegate(this);
  // Comes last because build() uses all the fixed widgets made above.
  rebuild();
}

// Needs list_ to exist already, since its viewport becomes the parent and so the owner of the
// widget.
QWidget* BlockedPeopleScreen::own(QWidget* widget) {
  widget->setParent(list_->viewport());
  widget->hide();
  return widget;
}

QWidget* BlockedPeopleScreen::gap(qreal height) {
  auto* spacer = new QWidget;
  spacer->setFixedHeight(px(height));
  spacer->setAttribute(Qt::WA_TransparentForMouseEvents);
  return own(spacer);
}

void BlockedPeopleScreen::build() {
  const auto blocked = watch(blockedPeopleProvider);
  // A failure stays shown while the container retries it; "Try again" starts a fresh load, with the spinner.
  const bool failed = blocked.hasError();
  const bool loading = blocked.isLoading() && !failed;
  // Null while loading or failed, so an unfinished load is not taken for an empty list. The
  // pointer leads into blocked, which lives until the end of this pass.
  const QList<BlockedPerson>* people = loading || failed ? nullptr : blocked.data();

  std::vector<PeopleEntry> entries;
  int serial = 0;
  // Keys count up in the order of the calls, so they are unique within a pass but name a position,
  // not a widget. While loading, the spinner is fixed/4 and the foot fixed/5; with people listed,
  // the foot is fixed/4.
  const auto fixed = [&](QWidget* widget) {
    entries.push_back(PeopleEntry{
        .kind = PeopleEntry::Kind::fixed, .key = QStringLiteral("fixed/%1").arg(serial++), .widget = widget});
  };
  fixed(title_);
  fixed(gapBelowTitle_);
  fixed(note_);
  fixed(gapBelowNote_);
  if (loading)
    fixed(spinner_->parentWidget());
  if (failed)
    fixed(error_->parentWidget());
  if (people && people->isEmpty())
    fixed(empty_);
  if (people) {
    QSet<QString> seen;
    for (const BlockedPerson& person : *people) {
      // The uid makes the row's key, so a second entry for the same person would repeat a key. The
      // first one wins and the order is kept: a, b, a gives a, b.
      if (seen.contains(person.otherUid))
        continue;
      seen.insert(person.otherUid);
      entries.push_back(PeopleEntry{.kind = PeopleEntry::Kind::person,
                                    .key = QStringLiteral("person/") + person.otherUid,
                                    .uid = person.otherUid,
                                    .subtitle = QStringLiteral("Blocked"),
                                    .hint = Relationship::none});
    }
  }
  fixed(foot_);
  model_.setEntries(std::move(entries));
}

QString BlockedPeopleScreen::kind(const QModelIndex& index) const {
  return model_.entry(index.row()).kind == PeopleEntry::Kind::person ? kPersonKind : kFixedKind;
}

// Null for a person's row, which has no ready widget and is served by create() and bind() instead.
QWidget* BlockedPeopleScreen::fixedWidget(const QModelIndex& index) const {
  const PeopleEntry& entry = model_.entry(index.row());
  return entry.kind == PeopleEntry::Kind::fixed ? entry.widget.data() : nullptr;
}

// Makes a blank row without a uid; bind() fills it in and may do so again for another person. The
// kind is ignored because fixed rows bring their own widget.
QWidget* BlockedPeopleScreen::create(const QString&, QWidget* parent) {
  // Copied into the tap handler. If no location function was handed in, a tap does nothing.
  const auto open = locations_.personProfile;
  return new PersonConnectionRow(
      container(), QString(), std::nullopt, std::nullopt, std::nullopt, Relationship::none,
      ConnectionSource::contacts,
      [this, open](QString other) {
        if (open)
          openRoute(this, open(other));
      },
      parent);
}

void BlockedPeopleScreen::bind(QWidget* widget, const QModelIndex& index) {
  const PeopleEntry& entry = model_.entry(index.row());
  // The cast relies on create() making nothing but PersonConnectionRow.
  static_cast<PersonConnectionRow*>(widget)->bind(entry.uid, entry.subtitle, entry.name, entry.photoPath,
                                                  entry.hint);
}

// A busy row is still working for its present uid, so it must not be given another. A widget of a
// different type does not hold anything back.
bool BlockedPeopleScreen::canRebind(const QWidget* widget) const {
  const auto* row = qobject_cast<const PersonConnectionRow*>(widget);
  return !row || !row->isBusy();
}

// Reads the model rather than the widgets, so people scrolled out of view are included.
QStringList BlockedPeopleScreen::listedUids() const {
  QStringList uids;
  for (int i = 0; i < model_.rowCount(); ++i) {
    if (model_.entry(i).kind == PeopleEntry::Kind::person)
      uids << model_.entry(i).uid;
  }
  return uids;
}

QList<PersonConnectionRow*> BlockedPeopleScreen::rows() const {
  QList<PersonConnectionRow*> shown;
  for (PersonConnectionRow* row :
       list_->viewport()->findChildren<PersonConnectionRow*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!row->isHidden())
      shown << row;
  }
  // Children come in the order they were added to the viewport, which reuse can make differ from
  // the order on screen, so the rows are sorted by their top edge.
  std::sort(shown.begin(), shown.end(),
            [](const QWidget* a, const QWidget* b) { return a->geometry().top() < b->geometry().top(); });
  return shown;
}

void BlockedPeopleScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), LarkTokensContext::tokens(this).canvas);
}

}  // namespace larkspan
