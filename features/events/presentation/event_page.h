#pragma once

#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace larkspan {

// The scrolling column of the get-together pages: at most kColumnWidth wide, centred, padded spaceLg, its
// children spaceSm apart.
struct EventPage {
  static constexpr int kColumnWidth = 480;

  QScrollArea* scroll;
  QWidget* columnWidget;  // the parent of the column's children
  QVBoxLayout* column;
};

// Makes the page's scrolling column and adds it to `outer`, stretching.
EventPage addEventPage(QWidget* screen, QVBoxLayout* outer);

}  // namespace larkspan
