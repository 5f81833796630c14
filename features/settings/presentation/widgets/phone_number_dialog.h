#pragma once

#include <QDialog>

namespace larkspan {

// "Phone contact matching": phone verification is not offered on the desktop, so the dialog only explains
// it. One action, "Done"; a click outside does not close it.
class PhoneNumberDialog : public QDialog {
  Q_OBJECT

 public:
  explicit PhoneNumberDialog(QWidget* parent = nullptr);
};

}  // namespace larkspan
