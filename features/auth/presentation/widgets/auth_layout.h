#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

class QVBoxLayout;

namespace larkspan {

class LarkLayoutWatcher;

// The widths of the wide sign-in page's form column for a form side `formWidth` wide.
struct WideAuthMetrics {
  qreal bodyWidth = 0;       // formWidth - 60 - spaceXl, within 0 ... 400
  qreal footerMaxWidth = 0;  // the same, within 0 ... 430
  qreal topBarWidth = 0;     // bodyWidth + spaceLg
  static constexpr qreal kIndent = 60;
  static constexpr qreal kTopPadding = 54;
  static WideAuthMetrics forWidth(qreal formWidth);
};

// The frame of every sign-in style page: a top bar (optional), a body and a footer (optional) on the canvas.
// Narrow windows get one centred scrolling column (body at most 350 wide, centred in the space above the
// footer); wide windows a form column beside the decorative imagery panel (flex 559 : 506). The layout
// switches when the window crosses the breakpoint; owners that arrange their body differently by width
// listen to wideChanged.
class AuthLayout : public QWidget {
  Q_OBJECT

 public:
  // Takes ownership of the three views; any may be null but the body.
  AuthLayout(QWidget* topBar, QWidget* body, QWidget* footer, QWidget* parent = nullptr);
  ~AuthLayout() override;

  bool isWide() const;
  QWidget* topBar() const { return topBar_; }
  QWidget* body() const { return body_; }
  QWidget* footer() const { return footer_; }
  // Puts a new body in place of the current one (deleted).
  void setBody(QWidget* body);
  void setFooter(QWidget* footer);
  // Both at once: the frame is arranged once, not once per view.
  void setContent(QWidget* body, QWidget* footer);
  // The imagery panel while wide, else null.
  QWidget* imagery() const { return imagery_; }
  QScrollArea* scrollArea() const { return scroll_; }

  static constexpr qreal kNarrowBodyMaxWidth = 350;

  // The frame is built when the page is first shown, at the width class it is shown at (a page is made before
  // its window gives it a width); after that every change is arranged at once.
  void setVisible(bool visible) override;

 signals:
  void wideChanged(bool wide);
  // The page is about to show for the first time, in the window it is shown in: owners that build their
  // views for one width class can build them now, once, and the frame is arranged right after.
  void firstShowing();

 private:
  void arrange();
  // Arranges now; or once, at the end of a width change asked for during its wideChanged, or at the first
  // show when asked for before it.
  void requestArrange();

  QPointer<QWidget> topBar_;
  QPointer<QWidget> body_;
  QPointer<QWidget> footer_;
  QPointer<QWidget> frame_;
  QPointer<QWidget> imagery_;
  QPointer<QScrollArea> scroll_;
  QPointer<QWidget> bodyBox_;
  QPointer<QWidget> footerBox_;
  QPointer<QWidget> topBox_;
  LarkLayoutWatcher* watcher_;
  bool changingWidth_ = false;
  bool shown_ = false;
  bool pending_ = false;
};

}  // namespace larkspan
