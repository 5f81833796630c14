#pragma once

#include <QDateTime>
#include <QWidget>

namespace larkspan {

// The calendar badge of a get-together row: the weekday above the day of the month, 46 x 44, outlined;
// highlighted it is filled and takes the accent. Read as one label ("Fri 7").
class DateBadge final : public QWidget {
  Q_OBJECT

 public:
  DateBadge(const QDateTime& at, bool highlighted, QWidget* parent = nullptr);

  bool isHighlighted() const { return highlighted_; }
  QString weekdayText() const;  // "FRI"
  QString dayText() const;      // "7"
  QSize sizeHint() const override { return {46, 44}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QDateTime at_;
  bool highlighted_;
};

}  // namespace larkspan
