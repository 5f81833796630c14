#include "platform/plugins/recording_window_manager.h"

namespace plugins {

void RecordingWindowManager::show() {
  visible_ = true;
  calls_.append("show");
}

void RecordingWindowManager::hide() {
  visible_ = false;
  calls_.append("hide");
}

void RecordingWindowManager::setTitle(const QString& title) {
  title_ = title;
  calls_.append("title:" + title);
}

}  // namespace plugins
