#pragma once

#include "platform/state/consumer_widget.h"

class QLabel;

namespace larkspan {

// The way to the archived circles, with how many there are and their photos.
class ArchivedRow final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  ArchivedRow(state::ProviderContainer& container, QString archivedLocation, QWidget* parent = nullptr);
  QString summary() const;

 protected:
  void build() override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString archivedLocation_;
  QLabel* summary_;
};

}  // namespace larkspan
