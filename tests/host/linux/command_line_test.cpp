#include "host/linux/command_line.h"

#include <gtest/gtest.h>

namespace larkspan::host {
namespace {

TEST(CommandLineArgumentsUtf8, DropsTheProgramNameAndKeepsEveryPosition) {
  const char* argv[] = {
      "/opt/larkspan/larkspan", "--minimized", "x", "caf\xc3\xa9", "bad\xff", "\xed\xa0\x80", ""};
  const QStringList arguments = commandLineArgumentsUtf8(7, argv);
  // Invalid UTF-8 (a stray byte, an encoded lone surrogate) becomes an empty text at its place.
  EXPECT_EQ(arguments, (QStringList{"--minimized", "x", QString::fromUtf8("caf\xc3\xa9"), "", "", ""}));
}

TEST(CommandLineArgumentsUtf8, NoArgumentsGivesAnEmptyList) {
  const char* argv[] = {"larkspan"};
  EXPECT_TRUE(commandLineArgumentsUtf8(1, argv).isEmpty());
}

}  // namespace
}  // namespace larkspan::host
