#include "host/linux/command_line.h"
#include "host/linux/font_config_warm_up.h"
#include "host/linux/runner_main.h"

#include <QApplication>

int main(int argc, char** argv) {
  // First, so that it runs alongside the toolkit's start and the module's load; done before the module lays
  // out text.
  larkspan::host::FontConfigWarmUp fonts;
  // Taken before Qt sees argv: Qt removes the options it understands, and the module gets every argument.
  const QStringList arguments = larkspan::host::commandLineArgumentsUtf8(argc, argv);
  QApplication app(argc, argv);
  return larkspan::host::runnerMain(arguments, [&fonts] { fonts.finish(); });
}
