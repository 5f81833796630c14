#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <QString>

namespace router {

class Router;

// A navigator: a stack of pages of which the top one is shown. Covered pages keep their widgets, hidden, with
// their state; the router removes a page's widget when the page is popped or replaced, with deleteLater, so a
// page may navigate from its own signal handlers. Only the router changes a navigator's pages.
class Navigator : public QStackedWidget {
  Q_OBJECT

 public:
  Navigator(Router* router, QString key, QWidget* parent = nullptr);

  Router* router() const;
  const QString& key() const { return key_; }

  // The navigator that holds the widget (the widget itself, or its nearest navigator ancestor).
  static Navigator* of(const QWidget* widget);

 private:
  QPointer<Router> router_;
  QString key_;
};

}  // namespace router
