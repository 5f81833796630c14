#pragma once

#include "platform/plugins/process_runner.h"

#include <QList>

#include <deque>

namespace plugins {

// Test double: answers each run with the next scripted result, in order, and logs every call. A call past the
// end of the script is logged and answered as a program that could not be started.
class ScriptedProcessRunner final : public ProcessRunner {
 public:
  struct Call {
    QString program;
    QStringList arguments;
    friend bool operator==(const Call&, const Call&) = default;
  };

  QCoro::Task<ProcessResult> run(QString program, QStringList arguments) override;

  // Queues the answer to the next unanswered run.
  void answer(int exitCode, QByteArray standardOutput = {});
  void answerNotStarted();

  const QList<Call>& calls() const { return calls_; }
  // The argument lists alone, for tests that check one program.
  QList<QStringList> argumentLists() const;
  std::size_t unanswered() const { return script_.size(); }

 private:
  std::deque<ProcessResult> script_;
  QList<Call> calls_;
};

}  // namespace plugins
