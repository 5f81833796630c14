#include "features/auth/presentation/widgets/auth_layout.h"

#include "core/theme/lark_layout.h"
#include "core/theme/lark_tokens.h"
#include "features/auth/presentation/widgets/auth_imagery_panel.h"
#include "features/auth/presentation/widgets/boxed_child.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace larkspan {

WideAuthMetrics WideAuthMetrics::forWidth(qreal formWidth) {
  const LarkTokens& t = LarkTokens::builtIn();
  const qreal free = formWidth - kIndent - t.spaceXl;
  WideAuthMetrics m;
  m.bodyWidth = std::clamp<qreal>(free, 0, 400);
  m.footerMaxWidth = std::clamp<qreal>(m.bodyWidth, 0, 430);
  m.topBarWidth = m.bodyWidth + t.spaceLg;
  return m;
}

namespace {

// The canvas behind the page.
class Canvas : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), LarkTokensContext::tokens(this).canvas);
  }
};

// A page is rearranged when its width class changes, which can happen while Qt walks the window's children to
// show them (the first show of a window that started hidden): what the old arrangement held is hidden now and
// freed later, never under that walk.
void retire(QWidget* widget) {
  if (!widget)
    return;
  widget->hide();
  widget->deleteLater();
}

QScrollArea* scroller(QWidget* content) {
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  scroll->setWidget(content);
  return scroll;
}

// Takes a view back from the row that held it in the previous arrangement.
QWidget* unbox(QPointer<QWidget>& box, QWidget* view) {
  if (auto* boxed = qobject_cast<BoxedChild*>(box.data()))
    boxed->release();
  else if (view)
    view->setParent(nullptr);
  return view;
}

}  // namespace

AuthLayout::AuthLayout(QWidget* topBar, QWidget* body, QWidget* footer, QWidget* parent)
    : QWidget(parent), topBar_(topBar), body_(body), footer_(footer), watcher_(new LarkLayoutWatcher(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Owners rebuild their views in wideChanged: the frame for the new width is built once, after them, with
  // what they put in place (each arrangement lays out every text of the page again).
  connect(watcher_, &LarkLayoutWatcher::wideChanged, this, [this](bool wide) {
    changingWidth_ = true;
    emit wideChanged(wide);
    changingWidth_ = false;
    requestArrange();
  });
  requestArrange();
}

// Views not arranged yet have no parent to end them.
AuthLayout::~AuthLayout() {
  for (QWidget* view : {topBar_.data(), body_.data(), footer_.data()}) {
    if (view && !view->parentWidget())
      delete view;
  }
}

void AuthLayout::setVisible(bool visible) {
  if (visible && !shown_) {
    emit firstShowing();
    shown_ = true;
    if (pending_)
      arrange();
  }
  QWidget::setVisible(visible);
}

bool AuthLayout::isWide() const {
  return watcher_->isWide();
}

void AuthLayout::setBody(QWidget* body) {
  QWidget* old = unbox(bodyBox_, body_);
  body_ = body;
  requestArrange();
  retire(old);
}

void AuthLayout::setFooter(QWidget* footer) {
  QWidget* old = unbox(footerBox_, footer_);
  footer_ = footer;
  requestArrange();
  retire(old);
}

void AuthLayout::setContent(QWidget* body, QWidget* footer) {
  QWidget* oldBody = unbox(bodyBox_, body_);
  QWidget* oldFooter = unbox(footerBox_, footer_);
  body_ = body;
  footer_ = footer;
  requestArrange();
  retire(oldBody);
  retire(oldFooter);
}

void AuthLayout::requestArrange() {
  if (changingWidth_ || !shown_)
    pending_ = true;
  else
    arrange();
}

void AuthLayout::arrange() {
  pending_ = false;
  unbox(topBox_, topBar_);
  unbox(bodyBox_, body_);
  unbox(footerBox_, footer_);
  if (topBar_)
    topBar_->setParent(nullptr);
  retire(frame_);
  imagery_ = nullptr;

  const LarkTokens t = LarkTokens::builtIn();
  frame_ = new Canvas;
  layout()->addWidget(frame_);

  if (!isWide()) {
    auto* column = new QVBoxLayout(frame_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (topBar_)
      column->addWidget(topBar_);
    auto* content = new QWidget;
    // Put in its scroll area while still empty: the area sizes a widget it is given to its hint, which for a
    // filled page lays out every text at a width it never gets.
    scroll_ = scroller(content);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addStretch(1);
    auto* bodyBox = new BoxedChild(
        body_, QMarginsF(t.spaceXl, 0, t.spaceXl, 0),
        [](qreal space) { return std::min(space, kNarrowBodyMaxWidth); }, BoxedChild::Placement::center);
    bodyBox_ = bodyBox;
    rows->addWidget(bodyBox);
    rows->addStretch(1);
    if (footer_) {
      auto* footerBox = new BoxedChild(
          footer_, QMarginsF(t.spaceXl, t.spaceXl, t.spaceXl, t.spaceMd),
          [footer = footer_](qreal space) { return std::min<qreal>(space, footer->sizeHint().width()); },
          BoxedChild::Placement::center);
      footerBox_ = footerBox;
      rows->addWidget(footerBox);
    }
    column->addWidget(scroll_, 1);
  } else {
    auto* row = new QHBoxLayout(frame_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* content = new QWidget;
    // Put in its scroll area while still empty: the area sizes a widget it is given to its hint, which for a
    // filled page lays out every text at a width it never gets.
    scroll_ = scroller(content);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, static_cast<int>(WideAuthMetrics::kTopPadding), 0,
                             static_cast<int>(t.spaceXl));
    rows->setSpacing(0);
    if (topBar_) {
      auto* topBox = new BoxedChild(
          topBar_, QMarginsF(WideAuthMetrics::kIndent - t.spaceLg, 0, 0, 0),
          [](qreal space) {
            return WideAuthMetrics::forWidth(space + WideAuthMetrics::kIndent - LarkTokens::builtIn().spaceLg)
                .topBarWidth;
          },
          BoxedChild::Placement::start);
      topBox_ = topBox;
      rows->addWidget(topBox);
    }
    auto* bodyBox = new BoxedChild(
        body_, QMarginsF(WideAuthMetrics::kIndent, 0, 0, 0),
        [](qreal space) { return WideAuthMetrics::forWidth(space + WideAuthMetrics::kIndent).bodyWidth; },
        BoxedChild::Placement::start);
    bodyBox_ = bodyBox;
    rows->addWidget(bodyBox);
    if (footer_) {
      rows->addSpacing(static_cast<int>(t.spaceXl + t.spaceMd));
      auto* footerBox = new BoxedChild(
          footer_, QMarginsF(WideAuthMetrics::kIndent, 0, 0, 0),
          [footer = footer_](qreal space) {
            return std::min<qreal>(
                footer->sizeHint().width(),
                WideAuthMetrics::forWidth(space + WideAuthMetrics::kIndent).footerMaxWidth);
          },
          BoxedChild::Placement::start);
      footerBox_ = footerBox;
      rows->addWidget(footerBox);
    }
    rows->addStretch(1);
    scroll_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    row->addWidget(scroll_, 559);
    auto* imagery = new AuthImageryPanel;
    imagery->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    imagery_ = imagery;
    row->addWidget(imagery, 506);
  }
  frame_->show();
}

}  // namespace larkspan
