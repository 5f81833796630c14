#pragma once

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QPushButton;

namespace larkspan {

// One link button of a placeholder page: its label, and the location it goes to.
struct PlaceholderLink {
  QString label;
  QString location;
};

// A plain page standing in for a screen: the title, "Placeholder - built in Phase <phase>", one
// "label: value" line per detail in the order given, and a row of outlined link buttons, each going to its
// location (replacing the page stack). A bar with a back button shows only while the page has a page below
// it in its navigator.
class PlaceholderScreen : public QWidget {
  Q_OBJECT

 public:
  using Detail = std::pair<QString, QString>;

  PlaceholderScreen(const QString& title, const QString& phase, std::vector<Detail> details = {},
                    std::vector<PlaceholderLink> links = {}, QWidget* parent = nullptr);

  // The bar is shown, or not, once the page is placed; null when no back button is shown.
  QPushButton* backButton() const;
  const std::vector<QPushButton*>& linkButtons() const { return linkButtons_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void updateBar();

  QWidget* bar_;
  QPushButton* back_;
  std::vector<QPushButton*> linkButtons_;
};

}  // namespace larkspan
