#pragma once

#include <QPointer>
#include <QWidget>

namespace larkspan {

// A view that shows one child filling it, unchanged: the base of the hosts that wrap the root view or a shell
// and add behaviour (or, later, an overlay) around it. Takes ownership of the child.
class SingleChildView : public QWidget {
  Q_OBJECT

 public:
  explicit SingleChildView(QWidget* child, QWidget* parent = nullptr);

  QWidget* child() const { return child_; }

 private:
  QPointer<QWidget> child_;
};

}  // namespace larkspan
