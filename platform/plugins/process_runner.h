#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace plugins {

// How a finished (or never started) child process ended.
struct ProcessResult {
  bool started = false;
  int exitCode = -1;  // -1 when it did not start, crashed or was stopped for taking too long
  QByteArray standardOutput;
  QByteArray standardError;

  bool succeeded() const { return started && exitCode == 0; }
};

// Starts a program with an argument list - never through a shell, so no argument is ever parsed as a command
// - and completes when it has ended. UI thread; one process per call.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual QCoro::Task<ProcessResult> run(QString program, QStringList arguments) = 0;
};

}  // namespace plugins
