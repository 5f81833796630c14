#include "host/linux/font_config_warm_up.h"

#include <fontconfig/fontconfig.h>

namespace larkspan::host {

FontConfigWarmUp::FontConfigWarmUp() : thread_([] { FcInit(); }) {}

FontConfigWarmUp::~FontConfigWarmUp() {
  thread_.join();
}

}  // namespace larkspan::host
