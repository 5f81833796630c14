#pragma once

#include <thread>

namespace larkspan::host {

// Reads the system's font configuration (fontconfig's files and caches) on a thread of its own while the
// program starts up: the toolkit's first text would otherwise wait some 10 ms for it on the UI thread.
// fontconfig keeps one configuration per process and takes whichever is ready first, so the toolkit using
// fonts before the thread is done would only repeat the work: finish() before the first text makes sure it
// does not.
class FontConfigWarmUp {
 public:
  FontConfigWarmUp();
  ~FontConfigWarmUp();

  // Waits until the configuration is read (at once when it is already). The destructor waits otherwise.
  void finish();
  FontConfigWarmUp(const FontConfigWarmUp&) = delete;
  FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

 private:
  std::thread thread_;
};

}  // namespace larkspan::host
