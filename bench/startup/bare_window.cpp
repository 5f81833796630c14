/*
 * Shows one empty 1280 by 720 window and runs until it closes.
 */
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Baseline");
  window.setGeometry(10, 10, 1280, 720);
  window.show();
  return app.exec();
}
