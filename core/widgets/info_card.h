#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace larkspan {

// A card with a short notice: the title upper-cased as an overline in the link colour (announced as
// written), and under it the body in secondary text. As wide as its place, as high as its content.
class InfoCard : public QWidget {
  Q_OBJECT

 public:
  InfoCard(const QString& title, const QString& body, QWidget* parent = nullptr);

  QString title() const { return title_; }
  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* bodyLabel() const { return bodyLabel_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  QLabel* titleLabel_;
  QLabel* bodyLabel_;
};

}  // namespace larkspan
