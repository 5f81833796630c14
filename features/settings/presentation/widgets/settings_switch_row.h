#pragma once

#include <QCheckBox>
#include <QWidget>

class QLabel;

namespace larkspan {

// A titled switch with a subtitle, without content padding; the switch is announced with the title.
class SettingsSwitchRow : public QWidget {
  Q_OBJECT

 public:
  SettingsSwitchRow(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

  QCheckBox* toggle() const { return switch_; }
  // Shows `on` without reporting a change.
  void display(bool on, bool enabled);

 signals:
  void changed(bool on);

 private:
  QCheckBox* switch_;
};

}  // namespace larkspan
