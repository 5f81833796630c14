#include "host/linux/command_line.h"
#include "host/linux/runner_main.h"

#include <QApplication>

int main(int argc, char** argv) {
  // Taken before Qt sees argv: Qt removes the options it understands, and the module gets every argument.
  const QStringList arguments = larkspan::host::commandLineArgumentsUtf8(argc, argv);
  QApplication app(argc, argv);
  return larkspan::host::runnerMain(arguments);
}
