/*
 * Turns text into a label with tappable links. recognize() finds the links and makes one
 * recognizer for each, in the same order; rebuild() writes each link's index as its href, and a
 * click brings that index back through onLinkActivated() to the recognizer and on to openLink().
 * So links must be recognized before the label is rebuilt, and the two lists must stay in step.
 * The opener runs in a detached coroutine that may outlast the view.
 */
#include "core/widgets/linkified_text.h"

#include <QDebug>
#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <exception>

#include "core/theme/focus_ring.h"
#include "core/widgets/transient_message_host.h"

namespace larkspan {

LinkOpener desktopLinkOpener() {
  return [](QUrl url) -> QCoro::Task<bool> { co_return QDesktopServices::openUrl(url); };
}

LinkTapRecognizer::LinkTapRecognizer(WebLink link, std::function<void(const QUrl&)> onTap, QObject* parent)
    : QObject(parent), link_(std::move(link)), onTap_(std::move(onTap)) {}

void LinkTapRecognizer::tap() const {
  if (onTap_)
    onTap_(link_.uri);
}

// Expects links sorted by start, not overlapping and inside the text. With 20 characters and one
// link from 4 to 14, the result is mid(0, 4) as plain, mid(4, 10) as link 0 and mid(14) as plain.
// Two links that touch get no empty span between them.
QList<LinkifiedSpan> linkifiedSpans(const QString& text, const QList<WebLink>& links) {
  QList<LinkifiedSpan> spans;
  qsizetype at = 0;
  for (int i = 0; i < links.size(); ++i) {
    const WebLink& link = links[i];
    if (link.start > at)
      spans.append({text.mid(at, link.start - at), -1});
    spans.append({text.mid(link.start, link.end - link.start), i});
    at = link.end;
  }
  if (at < text.size())
    spans.append({text.mid(at), -1});
  return spans;
}

// QLabel that tells a tap on its plain text from a tap on a link: QLabel reports a link on mouse release,
// so a release that activated no link is a plain tap.
class LinkifiedText::Label : public QLabel {
 public:
  explicit Label(LinkifiedText* owner) : QLabel(owner), owner_(owner) {}

  bool tapsPlainText = false;
  bool linkActivatedInRelease = false;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
      pressPos_ = event->position();
      pressed_ = true;
    }
    if (tapsPlainText)
      event->accept();  // so the release comes here too
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    // Reset before the base call, because QLabel emits linkActivated inside it and
    // onLinkActivated() sets the flag again. Clearing it afterwards would lose that and run the
    // plain tap as well.
    linkActivatedInRelease = false;
    QLabel::mouseReleaseEvent(event);
    const bool wasPressed = pressed_ && event->button() == Qt::LeftButton;
    pressed_ = false;
    if (!wasPressed || !tapsPlainText || linkActivatedInRelease)
      return;
    // A drag that selected text is not a tap.
    if ((event->position() - pressPos_).manhattanLength() >= 4 ||
        !rect().contains(event->position().toPoint()))
      return;
    // Reached only by a left press and release on the label less than 4 pixels apart, counted as
    // |dx| + |dy|: a move of (1, 2) is 3 and still a tap, (2, 2) is 4 and a drag.
    event->accept();
    owner_->onPlainTap();
  }

 private:
  LinkifiedText* owner_;
  QPointF pressPos_;
  bool pressed_ = false;
};

LinkifiedText::LinkifiedText(const QString& text, const LarkTextStyle& style, bool selectable,
                             std::function<void()> onTap, QWidget* parent)
    : QWidget(parent),
      text_(text),
      style_(style),
      selectable_(selectable),
      onTap_(std::move(onTap)),
      opener_(desktopLinkOpener()) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  label_ = new Label(this);
  label_->setWordWrap(true);
  // Makes QLabel emit linkActivated instead of opening the href itself, which here is only an
  // index.
  label_->setOpenExternalLinks(false);
  label_->setContextMenuPolicy(Qt::DefaultContextMenu);
  layout->addWidget(label_);
  connect(label_, &QLabel::linkActivated, this, &LinkifiedText::onLinkActivated);
  setFocusProxy(label_);
  ring_ = new FocusRing(label_);
  recognize();
  rebuild();
}

LinkifiedText::~LinkifiedText() = default;

QLabel* LinkifiedText::label() const {
  return label_;
}

QString LinkifiedText::failureMessage() {
  return QStringLiteral("Could not open this link.");
}

void LinkifiedText::setText(const QString& text) {
  if (text == text_)
    return;
  text_ = text;
  recognize();
  rebuild();
}

void LinkifiedText::setTextStyle(const LarkTextStyle& style) {
  if (style == style_)
    return;
  style_ = style;
  rebuild();
}

void LinkifiedText::setSelectable(bool selectable) {
  if (selectable == selectable_)
    return;
  selectable_ = selectable;
  applyInteraction();
}

void LinkifiedText::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  applyInteraction();
}

void LinkifiedText::setLinkOpener(LinkOpener opener) {
  // An empty opener brings the desktop one back, so opener_ can be called without a check.
  opener_ = opener ? std::move(opener) : desktopLinkOpener();
}

QList<LinkifiedSpan> LinkifiedText::spans() const {
  return linkifiedSpans(text_, links_);
}

void LinkifiedText::recognize() {
  recognizers_.clear();
  links_ = webLinks(text_);
  recognizers_.reserve(links_.size());
  for (const WebLink& link : links_) {
    recognizers_.push_back(
        std::make_unique<LinkTapRecognizer>(link, [this](const QUrl& url) { openLink(url); }));
  }
}

void LinkifiedText::rebuild() {
  applyTextStyle(label_, style_);
  if (links_.isEmpty()) {
    label_->setTextFormat(Qt::PlainText);
    label_->setText(text_);
  } else {
    const QColor linkColor = LarkTokensContext::tokens(this).link();
    QPalette palette = label_->palette();
    palette.setColor(QPalette::Link, linkColor);
    palette.setColor(QPalette::LinkVisited, linkColor);
    label_->setPalette(palette);
    // Escaping goes first, or the inserted line-break tags would themselves be escaped.
    const auto escape = [](const QString& s) {
      return s.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    };
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    for (const LinkifiedSpan& span : spans()) {
      if (span.linkIndex < 0) {
        html += escape(span.text);
      } else {
        // The colour and the text go in through one arg() call, which fills both in a single pass,
        // so a sequence like %20 in an address is left as it is.
        html += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">%3</a>")
                    .arg(span.linkIndex)
                    .arg(linkColor.name(QColor::HexRgb), escape(span.text));
      }
    }
    html += QStringLiteral("</span>");
    label_->setTextFormat(Qt::RichText);
    label_->setText(html);
  }
  applyInteraction();
}

void LinkifiedText::applyInteraction() {
  Qt::TextInteractionFlags flags = Qt::NoTextInteraction;
  if (!links_.isEmpty())
    flags |= Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard;
  if (selectable_)
    flags |= Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
  // setTextInteractionFlags() sets a focus policy of its own, so the one chosen below has to come
  // after it.
  label_->setTextInteractionFlags(flags);
  // Selectable text takes focus on click, for keyboard selection; links alone are reached with Tab.
  label_->setFocusPolicy(selectable_ ? Qt::StrongFocus : (links_.isEmpty() ? Qt::NoFocus : Qt::TabFocus));
  label_->tapsPlainText = static_cast<bool>(onTap_);
}

void LinkifiedText::onLinkActivated(const QString& href) {
  // Set before the href is checked, so that even a rejected index does not count as a plain tap.
  label_->linkActivatedInRelease = true;
  bool ok = false;
  const int index = href.toInt(&ok);
  if (!ok || index < 0 || index >= linkCount())
    return;
  recognizers_[static_cast<size_t>(index)]->tap();
}

void LinkifiedText::onPlainTap() {
  if (onTap_)
    onTap_();
}

namespace {

// Runs detached; the view may go away while the platform answers.
QCoro::Task<> openDetached(QPointer<LinkifiedText> view, LinkOpener opener, QUrl url,
                           std::function<void(LinkifiedText*)> onFailure) {
  bool opened = false;
  try {
    // The parameters are copies held in the coroutine frame, so the opener and its captures live
    // through the wait even if the view is destroyed or given another opener. A std::exception
    // counts as a failed open and goes on to onFailure; anything else is logged and shows no
    // message.
    opened = co_await opener(url);
  } catch (const std::exception&) {
    opened = false;
  } catch (...) {
    // Not an ordinary failure of the platform: a fault, which the member is not told about as a link problem.
    qCritical("LinkifiedText: opening a link failed with an unexpected error");
    co_return;
  }
  if (!opened && view)
    onFailure(view.data());
}

}  // namespace

void LinkifiedText::openLink(const QUrl& url) {
  emit linkOpening(url);
  openDetached(QPointer<LinkifiedText>(this), opener_, url,
               [](LinkifiedText* view) { view->showOpenFailure(); });
}

void LinkifiedText::showOpenFailure() {
  if (!isVisible())
    return;
  if (TransientMessageHost* host = TransientMessageHost::of(parentWidget()))
    host->showTransientMessage(failureMessage(), kFailureMessageDuration);
}

}  // namespace larkspan
