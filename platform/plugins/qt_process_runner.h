#pragma once

#include "platform/plugins/process_runner.h"

#include <chrono>

namespace plugins {

// ProcessRunner over QProcess. A process that runs longer than the limit is killed and counts as failed.
class QtProcessRunner final : public ProcessRunner {
 public:
  explicit QtProcessRunner(std::chrono::milliseconds limit = std::chrono::seconds(30)) : limit_(limit) {}

  QCoro::Task<ProcessResult> run(QString program, QStringList arguments) override;

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace plugins
