#pragma once

#include <QObject>

// The baseline: a bare Qt signal, connected directly to plain functors.
class SignalSource : public QObject {
  Q_OBJECT

 signals:
  void changed(int value);
};
