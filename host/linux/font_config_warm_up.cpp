/*
 * Runs FcInit on a thread begun by the constructor; a joined thread is no longer joinable, so
 * finish() may be repeated.
 */
#include "host/linux/font_config_warm_up.h"

#include <fontconfig/fontconfig.h>

namespace larkspan::host {

FontConfigWarmUp::FontConfigWarmUp() : thread_([] { FcInit(); }) {}

FontConfigWarmUp::~FontConfigWarmUp() {
  finish();
}

void FontConfigWarmUp::finish() {
  if (thread_.joinable())
    thread_.join();
}

}  // namespace larkspan::host
