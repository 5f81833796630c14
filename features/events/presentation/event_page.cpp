/*
 * Builds the scroll area, page and column nested in one another, and hands back the parts that a
 * screen fills.
 */
#include "features/events/presentation/event_page.h"

#include "core/theme/lark_tokens.h"

#include <QFrame>
#include <QHBoxLayout>

namespace larkspan {

EventPage addEventPage(QWidget* screen, QVBoxLayout* outer) {
  const LarkTokens tokens = LarkTokensContext::tokens(screen);
  auto* scroll = new QScrollArea(screen);
  // Lets the page follow the viewport's width; without it the page would keep its own size.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  outer->addWidget(scroll, 1);
  auto* page = new QWidget(scroll);
  scroll->setWidget(page);
  auto* centre = new QHBoxLayout(page);
  auto* columnWidget = new QWidget(page);
  // Where the page is wider than this, the layout centres the column in the space left over.
  columnWidget->setMaximumWidth(EventPage::kColumnWidth);
  centre->addWidget(columnWidget);
  auto* column = new QVBoxLayout(columnWidget);
  const int pad = qRound(tokens.spaceLg);
  column->setContentsMargins(pad, pad, pad, pad);
  column->setSpacing(qRound(tokens.spaceSm));
  return {scroll, columnWidget, column};
}

}  // namespace larkspan
