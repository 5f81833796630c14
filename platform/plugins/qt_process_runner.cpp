/*
 * Runs one child process per call and gathers its exit code and output, returning early when the
 * start fails.
 */
#include "platform/plugins/qt_process_runner.h"

#include <QProcess>

#include <qcoro/qcoroprocess.h>

namespace plugins {

QCoro::Task<ProcessResult> QtProcessRunner::run(QString program, QStringList arguments) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  // A child that reads its input gets end of file instead of waiting for it.
  process.setStandardInputFile(QProcess::nullDevice());
  ProcessResult result;
  result.started = co_await qCoro(process).start(QIODevice::ReadOnly);
  if (!result.started)
    co_return result;
  // Awaited outside the condition: g++ 12 loses the frame of a co_await inside one.
  const bool finished = co_await qCoro(process).waitForFinished(limit_);
  if (!finished) {
    process.kill();
    process.waitForFinished(1000);
    result.exitCode = -1;
  } else {
    // The exit code means something only after a normal exit, so a crash gives -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }
  result.standardOutput = process.readAllStandardOutput();
  result.standardError = process.readAllStandardError();
  co_return result;
}

}  // namespace plugins
