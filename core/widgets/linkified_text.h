#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "core/text/web_links.h"
#include "core/theme/app_theme.h"

class QLabel;

namespace larkspan {

class FocusRing;

// Asks the platform to open an address in an external application. Gives false when the platform reports
// that it could not; may also fail with a std::exception.
using LinkOpener = std::function<QCoro::Task<bool>(QUrl)>;

// Opens addresses through QDesktopServices (the default browser for web addresses).
LinkOpener desktopLinkOpener();

// The handler of one link: a tap on the link's text runs it. Made per link when the text changes and
// disposed with that text, so a rebuild with the same text keeps it.
class LinkTapRecognizer : public QObject {
  Q_OBJECT

 public:
  LinkTapRecognizer(WebLink link, std::function<void(const QUrl&)> onTap, QObject* parent = nullptr);

  const WebLink& link() const { return link_; }
  void tap() const;

 private:
  WebLink link_;
  std::function<void(const QUrl&)> onTap_;
};

// One stretch of a linkified text: plain text, or the text of the link at `linkIndex`.
struct LinkifiedSpan {
  QString text;
  int linkIndex = -1;  // -1: plain
  bool operator==(const LinkifiedSpan&) const = default;
};

// The text cut at its links, in order, with no empty plain stretch. No links: one plain span of the whole
// text (none for an empty text).
QList<LinkifiedSpan> linkifiedSpans(const QString& text, const QList<WebLink>& links);

// Text whose http(s) addresses can be tapped: links are drawn in the link colour, underlined, with the
// pointing-hand cursor, and open in the platform's browser. When the address cannot be opened and the view is
// still shown, the nearest TransientMessageHost above it shows "Could not open this link." for 4 seconds.
//
// Links are found once per distinct text: changing the style, the flags or the tap action keeps them.
// With an on-tap action, a tap on the text outside the links runs it. Selectable text can be selected with
// the mouse and keyboard and has the platform's copy / select-all menu. From the keyboard, Tab reaches the
// text and then each of its links in turn, and Enter opens the focused link.
class LinkifiedText : public QWidget {
  Q_OBJECT

 public:
  explicit LinkifiedText(const QString& text, const LarkTextStyle& style, bool selectable = false,
                         std::function<void()> onTap = {}, QWidget* parent = nullptr);
  ~LinkifiedText() override;

  QString text() const { return text_; }
  void setText(const QString& text);
  const LarkTextStyle& textStyle() const { return style_; }
  void setTextStyle(const LarkTextStyle& style);
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool selectable);
  void setOnTap(std::function<void()> onTap);
  // Replaces the platform opener (tests, or a host that routes addresses itself).
  void setLinkOpener(LinkOpener opener);

  // The links of the current text with their recognizers, in text order.
  int linkCount() const { return static_cast<int>(recognizers_.size()); }
  const LinkTapRecognizer* recognizer(int index) const { return recognizers_.at(index).get(); }
  QList<LinkifiedSpan> spans() const;

  // The label that shows the text; rich text only when there are links.
  QLabel* label() const;
  FocusRing* focusRing() const { return ring_; }

  static constexpr std::chrono::milliseconds kFailureMessageDuration{4000};
  static QString failureMessage();

 signals:
  // A link tap was handed to the opener.
  void linkOpening(const QUrl& url);

 private:
  class Label;

  void recognize();
  void rebuild();
  void applyInteraction();
  void openLink(const QUrl& url);
  void onLinkActivated(const QString& href);
  void onPlainTap();
  void showOpenFailure();

  QString text_;
  LarkTextStyle style_;
  bool selectable_ = false;
  std::function<void()> onTap_;
  LinkOpener opener_;
  QList<WebLink> links_;
  std::vector<std::unique_ptr<LinkTapRecognizer>> recognizers_;
  Label* label_ = nullptr;
  FocusRing* ring_ = nullptr;
};

}  // namespace larkspan
