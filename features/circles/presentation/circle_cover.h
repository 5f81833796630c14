#pragma once

#include "platform/state/consumer_widget.h"

#include <QString>

namespace larkspan {

// A circle's cover: a square of the given size. Until circle photos are fetched it is the placeholder tile,
// outlined in the accent-line colour when highlighted and in the border colour when not.
class CircleCover final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  CircleCover(state::ProviderContainer& container, QString circleId, int size, bool highlighted,
              QWidget* parent = nullptr);

  const QString& circleId() const { return circleId_; }
  bool highlighted() const { return highlighted_; }
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void build() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString circleId_;
  int size_;
  bool highlighted_;
};

}  // namespace larkspan
