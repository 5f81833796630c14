#pragma once

#include <QPushButton>

namespace larkspan {

// "Delete this account": a muted small text button without hover or press colour that opens the account
// deletion page on top of the current one.
class DeleteAccountLink : public QPushButton {
  Q_OBJECT

 public:
  DeleteAccountLink(QString location, bool enabled, QWidget* parent = nullptr);

 private:
  QString location_;
};

}  // namespace larkspan
