/*
 * Records each run and answers it from a queue, so no process starts and the task finishes without
 * suspending. Queue answers before the run they are meant for; each one is used up by a single
 * call.
 */
#include "platform/plugins/scripted_process_runner.h"

namespace plugins {

QCoro::Task<ProcessResult> ScriptedProcessRunner::run(QString program, QStringList arguments) {
  calls_.append({program, arguments});
  ProcessResult result;
  if (!script_.empty()) {
    result = script_.front();
    script_.pop_front();
  }
  co_return result;
}

void ScriptedProcessRunner::answer(int exitCode, QByteArray standardOutput) {
  script_.push_back({true, exitCode, std::move(standardOutput), {}});
}

void ScriptedProcessRunner::answerNotStarted() {
  script_.push_back({});
}

QList<QStringList> ScriptedProcessRunner::argumentLists() const {
  QList<QStringList> lists;
  for (const Call& call : calls_)
    lists.append(call.arguments);
  return lists;
}

}  // namespace plugins
