/*
 * Shows one circle's conversation above a composer and carries the member's actions to the chat
 * notifier. build() turns the watched chat state into list rows, the page to show and the failure
 * lines; the list then asks the view for a widget per kind and binds rows to it. Clicks and
 * submits start coroutines that await a sheet, a picker or the chat, and report back through
 * setError(). They share busy_, editing_, replyTo_ and error_, which refreshComposerArea() copies
 * into the widgets. Coroutines hold the view by QPointer, since it can be deleted while they wait;
 * the outer screen does that when the member changes.
 */
#include "features/chat/presentation/screen/circle_chat_screen.h"

#include "core/desktop/desktop_update_providers.h"
#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/open_route.h"
#include "core/widgets/transient_message_host.h"
#include "features/chat/domain/attachment_picker.h"
#include "features/chat/domain/capture_failure.h"
#include "features/chat/domain/capture_service.h"
#include "features/chat/domain/circle_chat.h"
#include "features/chat/domain/media_providers.h"
#include "features/chat/domain/outbox_queue.h"
#include "features/chat/presentation/screen/chat_row_model.h"
#include "features/chat/presentation/screen/chat_sheets.h"
#include "features/chat/presentation/screen/composer.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/router/router.h"

#include <qcoro/qcorosignal.h>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace larkspan {

namespace {

constexpr std::chrono::milliseconds kNoticeDuration{4000};

// The widget kinds of the list: kind() returns them and create() matches on them, so a new one has
// to be added in both and given a branch in bind().
const QString kOlder = QStringLiteral("older");
const QString kDay = QStringLiteral("day");
const QString kCall = QStringLiteral("call");
const QString kMessage = QStringLiteral("message");

// Reads the clipboard back after writing, because setText() reports no failure. False, also when
// there is no clipboard, leads to the "Could not copy" notice.
bool systemCopy(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr)
    return false;
  clipboard->setText(text);
  return clipboard->text() == text;
}

}  // namespace

// Fills actions_ before any row exists, builds the stacked upper part and the composer area, and
// runs build() last. Row widgets keep a reference to actions_, so it has to stay in place for as
// long as they live.
CircleChatView::CircleChatView(state::ProviderContainer& container, QString circleId, ChatScreenHooks hooks,
                               QWidget* parent)
    : ConsumerWidget(container, parent), circleId_(std::move(circleId)), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("CircleChatView"));
  // With this fallback runActions() can call the copy hook without checking it; the other hooks
  // may stay empty and are tested before use.
  if (!hooks_.copy)
    hooks_.copy = systemCopy;
  // The callbacks look the notifier up at each call instead of capturing one, so they reach the
  // one the container holds at that moment, also after "Try again" has invalidated the provider.
  actions_ = ChatRowActions{
      .loadOlder = [this] { this->container().notifier(circleChatProvider(circleId_))->loadOlder(); },
      .openActions = [this](const ChatEntry& entry) { openActions(entry); },
      .retry =
          [this](qint64 sequence) {
            this->container().notifier(circleChatProvider(circleId_))->retry(sequence);
          },
      .discard =
          [this](const QString& messageId) {
            this->container().notifier(circleChatProvider(circleId_))->discard(messageId);
          },
      .openMedia =
          [this](const ChatEntry& entry, int index) {
            // Without a viewer hook, or with an index outside the entry's media, the click does
            // nothing. With two media items, 0 and 1 pass and 2 does not.
            if (hooks_.mediaViewer && index >= 0 && index < entry.media.size())
              openRoute(this, hooks_.mediaViewer(circleId_, entry.media.at(index), entry.id));
          },
  };

  const LarkTokens tokens = LarkTokensContext::tokens(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* upper = new QWidget(this);
  upper_ = new QStackedLayout(upper);
  loadFailed_ = new Notice(
      QStringLiteral("This conversation could not be loaded."), QStringLiteral("Try again"),
      [this] { this->container().invalidate(circleChatProvider(circleId_)); }, upper);
  auto* loadingBox = new QWidget(upper);
  auto* loadingColumn = new QVBoxLayout(loadingBox);
  loading_ = new QProgressBar(loadingBox);
  // A range of 0 to 0 makes QProgressBar show a busy animation instead of a percentage.
  loading_->setRange(0, 0);
  loading_->setTextVisible(false);
  loading_->setAccessibleName(QStringLiteral("Loading messages"));
  loading_->setFixedWidth(qRound(tokens.spaceXl * 3));
  loadingColumn->addStretch(1);
  loadingColumn->addWidget(loading_, 0, Qt::AlignHCenter);
  loadingColumn->addStretch(1);
  empty_ =
      new Notice(QStringLiteral("No messages yet. Say hello to start this conversation."), {}, {}, upper);
  model_ = new ChatRowModel(this);
  list_ = new RecycledListView(upper);
  list_->setObjectName(QStringLiteral("MessageList"));
  list_->setAccessibleName(QStringLiteral("Messages"));
  list_->setBottomAnchored(true);
  QPalette canvas = list_->viewport()->palette();
  canvas.setColor(QPalette::Base, tokens.canvas);
  canvas.setColor(QPalette::Window, tokens.canvas);
  list_->viewport()->setPalette(canvas);
  list_->viewport()->setAutoFillBackground(true);
  list_->setContentMargins(qRound(tokens.spaceLg), qRound(tokens.spaceSm));
  list_->setDelegate(this);
  list_->setModel(model_);
  upper_->addWidget(loadFailed_);
  upper_->addWidget(loadingBox);
  upper_->addWidget(empty_);
  upper_->addWidget(list_);
  // The stretch gives spare height to the conversation; the composer area takes only what its
  // visible parts need.
  column->addWidget(upper, 1);

  auto* area = new QWidget(this);
  area->setObjectName(QStringLiteral("ComposerArea"));
  auto* areaColumn = new QVBoxLayout(area);
  const int pad = qRound(tokens.spaceLg);
  areaColumn->setContentsMargins(pad, qRound(tokens.spaceSm), pad, pad);
  areaColumn->setSpacing(qRound(tokens.spaceXs));
  failures_ = new QWidget(area);
  failureColumn_ = new QVBoxLayout(failures_);
  failureColumn_->setContentsMargins(0, 0, 0, 0);
  queueErrorLine_ = new InlineError(QString(), area);
  errorLine_ = new InlineError(QString(), area);
  errorLine_->setObjectName(QStringLiteral("ComposerError"));
  replyQuote_ = new ChatQuote(container, area);
  editBanner_ = new QWidget(area);
  auto* bannerRow = new QHBoxLayout(editBanner_);
  bannerRow->setContentsMargins(0, 0, 0, 0);
  auto* bannerCaption = new QLabel(QStringLiteral("Editing a message"), editBanner_);
  applyTextStyle(bannerCaption, AppTheme::of(this)->textTheme.labelMedium);
  cancelEdit_ = new QPushButton(QStringLiteral("Cancel"), editBanner_);
  setButtonKind(cancelEdit_, ButtonKind::Text);
  applyTextStyle(cancelEdit_, AppTheme::of(this)->textTheme.labelLarge.withColor(tokens.textMuted));
  bannerRow->addWidget(bannerCaption, 1);
  bannerRow->addWidget(cancelEdit_);
  composer_ = new Composer(area);
  for (QWidget* part : std::initializer_list<QWidget*>{failures_, queueErrorLine_, errorLine_, replyQuote_,
                                                       editBanner_, composer_})
    areaColumn->addWidget(part);
  column->addWidget(area);

  connect(cancelEdit_, &QPushButton::clicked, this, [this] { cancelEdit(); });
  connect(composer_, &Composer::submitRequested, this, [this] { submit(); });
  connect(composer_, &Composer::attachRequested, this, [this] { attach(QPointer<CircleChatView>(this)); });
  // The view filters its own events to learn when it is shown or hidden.
  installEventFilter(this);
  // Has to come last: build() uses the page stack, the model and the composer widgets created
  // above.
  rebuild();
}

CircleChatView::~CircleChatView() {
  // The chat may outlive this view (other watchers, or until disposal); it no longer has the member's eyes.
  if (auto chat = watchedChat_.lock(); chat && chat->isLive())
    chat->setAttention(false);
}

// The page standing in for the list (load failure, loading or empty), or null while the list
// itself is shown.
QWidget* CircleChatView::notice() const {
  QWidget* current = upper_->currentWidget();
  return current == list_ ? nullptr : current;
}

// Looks only among the visible row widgets, because a reused one may still hold an earlier entry
// while hidden. A message scrolled out of view therefore gives null, and so does any message while
// the whole chat is hidden.
MessageView* CircleChatView::messageView(const QString& messageId) const {
  for (MessageView* view :
       list_->viewport()->findChildren<MessageView*>(QString(), Qt::FindDirectChildrenOnly))
    if (view->isVisible() && view->entry().id == messageId)
      return view;
  return nullptr;
}

void CircleChatView::build() {
  // The value is not needed here; the call is made for the dependency on the queue.
  watch(outboxQueueProvider);
  const auto state = watch(circleChatProvider(circleId_));
  watchedChat_ = container().notifier(circleChatProvider(circleId_));
  const auto focused = watch(windowFocusedProvider);
  // A focus state that has no data yet counts as not focused.
  windowFocused_ = focused.data() && *focused.data();
  const auto uid = watch(connectionUidProvider);
  const ChatView view = state.data() ? *state.data() : ChatView{};
  entries_ = view.entries;

  // The message being edited may have left the list. The cancel waits for the next event loop
  // turn, outside this build, and then checks again: entries_ is read afresh, so a message that
  // came back keeps its edit, and the id test spares an edit of another message begun meanwhile.
  if (editing_) {
    const QString id = editing_->id;
    const auto listed = [this, id] {
      return std::any_of(entries_.begin(), entries_.end(), [&](const ChatEntry& e) { return e.id == id; });
    };
    if (!listed()) {
      QTimer::singleShot(0, this, [this, id, listed] {
        if (editing_ && editing_->id == id && !listed())
          cancelEdit();
      });
    }
  }

  // The order of the tests matters. An error replaces the list only when there is no data, so a
  // failed refresh keeps the messages on screen, and loading does so only without entries. No
  // entries but hasMore still shows the list, because chatRows() then yields the "older" row that
  // lets the member load more.
  if (state.hasError() && !state.data())
    upper_->setCurrentWidget(loadFailed_);
  else if (state.isLoading() && view.entries.isEmpty())
    upper_->setCurrentWidget(loading_->parentWidget());
  else if (view.entries.isEmpty() && !view.hasMore)
    upper_->setCurrentWidget(empty_);
  else
    upper_->setCurrentWidget(list_);
  model_->setRows(chatRows(view));

  // takeAt() hands the layout item to the caller but leaves the widget with its parent, so both
  // are deleted here. Without that, old failure widgets would pile up with each build.
  while (QLayoutItem* item = failureColumn_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const ChatOverlay& failure : view.failures) {
    // Only failures with no row of their own are shown here. If messages a and b are listed and
    // the failures concern b and c, one FailedRequest appears, for c.
    const bool listed = std::any_of(view.entries.begin(), view.entries.end(),
                                    [&](const ChatEntry& e) { return e.id == failure.messageId; });
    if (!listed)
      failureColumn_->addWidget(new FailedRequest(failure, actions_, failures_));
  }
  failures_->setVisible(failureColumn_->count() > 0);
  queueErrorLine_->setVisible(view.queueError.has_value());
  queueErrorLine_->setMessage(view.queueError.value_or(QString()));
  composer_->setComposerEnabled(!busy_ && uid.has_value());
  refreshComposerArea();
  updateAttention();
}

// Copies the composer state into the widgets and changes none of it. Code that alters busy_,
// editing_, replyTo_ or error_ has to call this afterwards, directly or through setError(), or the
// screen keeps showing the old state.
void CircleChatView::refreshComposerArea() {
  errorLine_->setVisible(error_.has_value());
  errorLine_->setMessage(error_.value_or(QString()));
  replyQuote_->setVisible(replyTo_.has_value());
  // While busy the quote gets an empty callback and so no cancel control: the reply cannot be
  // dropped while a send is under way.
  if (replyTo_)
    replyQuote_->setTarget(circleId_, replyTo_->id,
                           busy_ ? std::function<void()>() : std::function<void()>([this] {
                             replyTo_.reset();
                             refreshComposerArea();
                           }));
  editBanner_->setVisible(editing_.has_value());
  cancelEdit_->setEnabled(!busy_);
  composer_->setEditing(editing_.has_value());
  composer_->setCanRecord(false);
  // Uses read() rather than watch() because this also runs outside build(); build() itself watches
  // the same provider, so a change of member still arrives here.
  composer_->setComposerEnabled(!busy_ && container().read(connectionUidProvider).has_value());
}

// Takes nullopt to clear the line. It refreshes the whole composer area, so the coroutines change
// busy_, editing_ and replyTo_ first and call this last.
void CircleChatView::setError(std::optional<QString> error) {
  error_ = std::move(error);
  refreshComposerArea();
}

// Tells the chat whether the member is looking at it: the view is visible, the window has focus
// and the router's current page is this view or contains it. With no router the page test passes.
// Runs after each build, on show and hide, and on navigation.
void CircleChatView::updateAttention() {
  bool current = true;
  if (router::Router* router = router::Router::of(this)) {
    // This method runs many times, so the flag keeps it from connecting again and multiplying the
    // calls per navigation. The connection is made here because a router may not be found yet on
    // the first call.
    if (!routerWatched_) {
      routerWatched_ = true;
      connect(router, &router::Router::locationChanged, this, [this] { updateAttention(); });
    }
    QWidget* page = router->currentPage();
    current = page != nullptr && (page == this || page->isAncestorOf(this));
  }
  const bool attending = isVisible() && windowFocused_ && current;
  // The view holds the chat weakly, so it may be gone or no longer live by now.
  if (auto chat = watchedChat_.lock(); chat && chat->isLive())
    chat->setAttention(attending);
}

// A filter sees the event before the widget handles it, so the attention check waits for the next
// event loop turn, when the visibility has settled. The event itself passes on unchanged.
bool CircleChatView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
    QTimer::singleShot(0, this, [this] { updateAttention(); });
  return ConsumerWidget::eventFilter(watched, event);
}

// Calls arrive as message rows and are told apart by their call record, because they need a
// different widget.
QString CircleChatView::kind(const QModelIndex& index) const {
  const ChatRow& row = model_->row(index.row());
  switch (row.kind) {
    case ChatRow::Kind::older:
      return kOlder;
    case ChatRow::Kind::day:
      return kDay;
    case ChatRow::Kind::message:
      break;
  }
  return row.entry.callRecord ? kCall : kMessage;
}

// Makes a widget without row content; bind() fills it in. Any kind not matched above the last line
// becomes a message view.
QWidget* CircleChatView::create(const QString& kind, QWidget* parent) {
  if (kind == kOlder)
    return new OlderControl(actions_.loadOlder, parent);
  if (kind == kDay)
    return new DaySeparator(parent);
  if (kind == kCall)
    return new CallLine(parent);
  return new MessageView(container(), circleId_, actions_, parent);
}

// Picks the setter by the widget's type. A widget may have shown another row before, so the setter
// has to replace everything that row left behind.
void CircleChatView::bind(QWidget* widget, const QModelIndex& index) {
  const ChatRow& row = model_->row(index.row());
  if (auto* older = qobject_cast<OlderControl*>(widget))
    older->setLoading(row.loadingMore);
  else if (auto* day = qobject_cast<DaySeparator*>(widget))
    day->setDay(row.day);
  else if (auto* call = qobject_cast<CallLine*>(widget))
    call->setEntry(row.entry);
  else if (auto* message = qobject_cast<MessageView*>(widget))
    message->setRow(row.entry, row.showSender, row.showMeta);
}

void CircleChatView::submit() {
  // One write at a time: a second submit while the first is awaited is ignored, so the same text
  // is not sent twice.
  if (busy_)
    return;
  submitNow(QPointer<CircleChatView>(this));
}

// Sends a new message or saves the edit, depending on editing_. An empty answer means success and
// clears the text, the edit and the reply. Otherwise the answer is the error to show, and all
// three stay so that the member can submit again.
QCoro::Task<void> CircleChatView::submitNow(QPointer<CircleChatView> view) {
  const QString text = view->composer_->text();
  view->busy_ = true;
  view->setError(std::nullopt);
  auto chat = view->container().notifier(circleChatProvider(view->circleId_));
  std::optional<QString> answer;
  if (!view->editing_) {
    const std::optional<QString> replyId =
        view->replyTo_ ? std::optional<QString>(view->replyTo_->id) : std::nullopt;
    answer = co_await chat->send(text, replyId);
  } else {
    // Copied into the coroutine, since editing_ can be reset while the call is awaited.
    const ChatEntry entry = *view->editing_;
    answer = co_await chat->edit(entry, text);
  }
  // The view may have been deleted during the wait; from here on its members may be touched only
  // after this test.
  if (!view)
    co_return;
  view->busy_ = false;
  if (!answer) {
    view->composer_->setText(QString());
    view->editing_.reset();
    view->replyTo_.reset();
  }
  view->setError(answer);
}

// Reply and edit exclude each other, so starting one ends the other. Otherwise submitNow() would
// see editing_ and save an edit instead of sending the reply.
void CircleChatView::startReply(const ChatEntry& entry) {
  replyTo_ = entry;
  editing_.reset();
  error_.reset();
  refreshComposerArea();
  focusComposer();
}

// Replaces whatever is in the composer with the message's text; a message without text gives an
// empty field.
void CircleChatView::startEdit(const ChatEntry& entry) {
  editing_ = entry;
  replyTo_.reset();
  error_.reset();
  composer_->setText(entry.text.value_or(QString()));
  refreshComposerArea();
  focusComposer();
}

void CircleChatView::focusComposer() {
  // After the sheet that started this has handed focus back to where it was.
  QTimer::singleShot(0, composer_->field(), [field = composer_->field()] { field->setFocus(); });
}

// Empties the composer too: its text was that of the edited message and would otherwise be sent as
// a new one.
void CircleChatView::cancelEdit() {
  editing_.reset();
  error_.reset();
  composer_->setText(QString());
  refreshComposerArea();
}

// Without a host above this view the notice is dropped silently.
void CircleChatView::showNotice(const QString& text) {
  if (TransientMessageHost* host = TransientMessageHost::of(this))
    host->showTransientMessage(text, kNoticeDuration);
}

void CircleChatView::openActions(const ChatEntry& entry) {
  runActions(QPointer<CircleChatView>(this), entry);
}

// Opens the actions sheet, waits for it to finish and carries out the choice. The entry is taken
// by value because the row that supplied it can be bound to another message while the sheet is
// open.
QCoro::Task<void> CircleChatView::runActions(QPointer<CircleChatView> view, ChatEntry entry) {
  auto* sheet = new MessageActionsSheet(entry, static_cast<bool>(view->hooks_.react),
                                        static_cast<bool>(view->hooks_.report), view);
  // The sheet is a child of the view and goes with it, so this pointer shows whether it still
  // exists after the wait.
  QPointer<MessageActionsSheet> guard(sheet);
  sheet->open();
  co_await qCoro(sheet, &QDialog::finished);
  if (!guard)
    co_return;
  const std::optional<QString> answer = sheet->answer();
  const std::optional<ReactionKind> reaction = sheet->reaction();
  // Both results are copied out by now. Deletion is deferred because the sheet may still be in the
  // middle of emitting finished.
  sheet->deleteLater();
  if (!view)
    co_return;
  // A picked reaction comes without an answer, so it is tested first. A dismissed sheet has
  // neither and ends at the next test.
  if (reaction) {
    view->react(view, entry.id, *reaction);
    co_return;
  }
  if (!answer)
    co_return;
  if (*answer == QStringLiteral("copy")) {
    if (!view->hooks_.copy(entry.text.value_or(QString())))
      view->showNotice(QStringLiteral("Could not copy this message."));
  } else if (*answer == QStringLiteral("reply")) {
    view->startReply(entry);
  } else if (*answer == QStringLiteral("edit")) {
    view->startEdit(entry);
  } else if (*answer == QStringLiteral("delete")) {
    view->confirmDelete(view, entry);
  } else if (*answer == QStringLiteral("report")) {
    view->report(view, entry);
  }
}

// Asks for confirmation and goes on only with Accepted. The dialog's wording depends on whether
// the entry has media.
QCoro::Task<void> CircleChatView::confirmDelete(QPointer<CircleChatView> view, ChatEntry entry) {
  auto* dialog = new DeleteConfirmation(!entry.media.isEmpty(), view);
  dialog->open();
  const int result = co_await qCoro(dialog, &QDialog::finished);
  dialog->deleteLater();
  if (!view || result != QDialog::Accepted)
    co_return;
  auto chat = view->container().notifier(circleChatProvider(view->circleId_));
  const std::optional<QString> answer = co_await chat->delete_(entry);
  if (!view)
    co_return;
  // If the deleted message was being edited, there is nothing left to save, so the edit and its
  // text go as well. Any other draft stays.
  if (!answer && view->editing_ && view->editing_->id == entry.id) {
    view->editing_.reset();
    view->composer_->setText(QString());
  }
  view->setError(answer);
}

QCoro::Task<void> CircleChatView::react(QPointer<CircleChatView> view, QString messageId, ReactionKind kind) {
  // A local copy keeps the hook and its captures alive across the wait, even if the view that owns
  // hooks_ is deleted.
  auto reactTo = view->hooks_.react;
  const std::optional<QString> answer = co_await reactTo(view->circleId_, messageId, kind);
  if (view)
    view->setError(answer);
}

QCoro::Task<void> CircleChatView::report(QPointer<CircleChatView> view, ChatEntry entry) {
  auto open = view->hooks_.report;
  ChatScreenHooks::ReportRequest request{
      .senderId = entry.senderId, .targetId = entry.id, .circleId = view->circleId_};
  const bool reported = co_await open(view, request);
  // False leaves everything as it was, including an error already on screen; only a completed
  // report clears it and shows the notice.
  if (!view || !reported)
    co_return;
  view->setError(std::nullopt);
  view->showNotice(QStringLiteral("Reported. A reviewer will look at it."));
}

// Offers the kinds of attachment and passes the chosen answer to handleAttachment(). The answer
// strings are the contract between the two; a dismissed sheet passes nothing on.
QCoro::Task<void> CircleChatView::attach(QPointer<CircleChatView> view) {
  auto* sheet = new ChoiceSheet(view);
  sheet->setObjectName(QStringLiteral("AttachmentSheet"));
  sheet->setAccessibleName(QStringLiteral("Attach"));
  sheet->addEntry(QStringLiteral("Photos and videos"), QStringLiteral("library"));
  sheet->addEntry(QStringLiteral("Files and documents"), QStringLiteral("files"));
  // The camera entries appear only where capture is supported, so "photo" and "record" cannot be
  // chosen elsewhere.
  const bool capture = view->container().read(captureServiceProvider)->supported();
  if (capture) {
    sheet->addEntry(QStringLiteral("Take a photo"), QStringLiteral("photo"));
    sheet->addEntry(QStringLiteral("Record a video"), QStringLiteral("record"));
  }
  sheet->addEntry(QStringLiteral("Write a post"), QStringLiteral("post"),
                  QStringLiteral("For the circle to read later"));
  QPointer<ChoiceSheet> guard(sheet);
  sheet->open();
  co_await qCoro(sheet, &QDialog::finished);
  if (!guard)
    co_return;
  const std::optional<QString> answer = sheet->answer();
  sheet->deleteLater();
  if (view && answer)
    view->handleAttachment(*answer);
}

// Writing a post and recording open a route of their own and are allowed while a send is running.
// The remaining answers pick files and send them here, so they are ignored while busy.
void CircleChatView::handleAttachment(const QString& answer) {
  if (answer == QStringLiteral("post")) {
    if (hooks_.newPost)
      openRoute(this, hooks_.newPost(circleId_));
  } else if (answer == QStringLiteral("record")) {
    if (hooks_.recorder)
      openRoute(this, hooks_.recorder(circleId_));
  } else if (!busy_) {
    pickAndSend(QPointer<CircleChatView>(this), answer);
  }
}

// Stays busy from the opening of the picker to the end of the send, which keeps the composer
// disabled throughout. "files" and "photo" are matched by name; the remaining case, "library",
// goes to the media picker.
QCoro::Task<void> CircleChatView::pickAndSend(QPointer<CircleChatView> view, QString answer) {
  view->busy_ = true;
  view->setError(std::nullopt);
  const bool photo = answer == QStringLiteral("photo");
  const QString fallback = photo ? QStringLiteral("That photo could not be read. Take it again.")
                                 : QStringLiteral("Those files could not be read. Choose them again.");
  std::optional<QString> result;
  std::vector<MediaDraft> drafts;
  bool picked = false;
  try {
    if (answer == QStringLiteral("files")) {
      auto picker = view->container().read(filePickerProvider);
      drafts = co_await picker->pick();
    } else if (photo) {
      auto picker = view->container().read(mediaPickerProvider);
      std::optional<MediaDraft> one = co_await picker->takePhoto();
      if (one)
        drafts.push_back(std::move(*one));
    } else {
      auto picker = view->container().read(mediaPickerProvider);
      drafts = co_await picker->pick();
    }
    // Reached only if the picker did not throw, so a failed pick skips the send and keeps its
    // error text in result.
    picked = true;
  } catch (const CaptureFailure& failure) {
    // A capture failure carries its own text for the member; other exceptions get the fallback
    // wording chosen above.
    result = failure.message();
  } catch (const std::exception&) {
    result = fallback;
  }
  if (picked && view && !drafts.empty()) {
    // Read after picking, so the reply used is the one set at the moment of sending.
    const std::optional<QString> replyId =
        view->replyTo_ ? std::optional<QString>(view->replyTo_->id) : std::nullopt;
    auto chat = view->container().notifier(circleChatProvider(view->circleId_));
    QList<MediaDraft> all(drafts.begin(), drafts.end());
    result = co_await chat->sendMedia(all, replyId);
  }
  if (!view)
    co_return;
  view->busy_ = false;
  if (!result)
    view->replyTo_.reset();
  view->setError(result);
}

CircleChatScreen::CircleChatScreen(state::ProviderContainer& container, QString circleId,
                                   ChatScreenHooks hooks, QWidget* parent)
    : ConsumerWidget(container, parent), circleId_(std::move(circleId)), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("CircleChatScreen"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  rebuild();
}

void CircleChatScreen::build() {
  const std::optional<QString> uid = watch(connectionUidProvider);
  // The same member keeps the view with its draft, scroll position and pending edit. On the first
  // run view_ is null, so one is made even when uid and viewUid_ are both empty.
  if (view_ && viewUid_ == uid)
    return;
  // Another member (or none): everything the old view held goes with it.
  delete view_.data();
  // Remembers the member the new view belongs to. If the uid goes from "a" to none, the next build
  // replaces the view with one whose composer is disabled.
  viewUid_ = uid;
  view_ = new CircleChatView(container(), circleId_, hooks_, this);
  column_->addWidget(view_);
}

}  // namespace larkspan
