#include "core/desktop/start_with_windows.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace larkspan {

StartWithWindows::StartWithWindows(std::shared_ptr<plugins::ProcessRunner> runner, QString programPath,
                                   QString regPath)
    : runner_(std::move(runner)), programPath_(std::move(programPath)), regPath_(std::move(regPath)) {}

QString StartWithWindows::systemRegPath() {
  return qEnvironmentVariable("SystemRoot", QStringLiteral("C:\\Windows")) +
         QStringLiteral("\\System32\\reg.exe");
}

QString StartWithWindows::command() const {
  return '"' + programPath_ + QStringLiteral("\" --minimized");
}

namespace {

// Built outside the co_await expressions: g++ 12 miscompiles string-literal initializer lists inside them.
QStringList queryValue(const char* key) {
  return {"query", key, "/v", StartWithWindows::kValueName};
}
QStringList deleteValue(const char* key) {
  return {"delete", key, "/v", StartWithWindows::kValueName, "/f"};
}

}  // namespace

QCoro::Task<plugins::ProcessResult> StartWithWindows::reg(QStringList arguments) {
  return runner_->run(regPath_, std::move(arguments));
}

QCoro::Task<bool> StartWithWindows::isEnabled() {
  const auto query = co_await reg(queryValue(kRunKey));
  if (!query.succeeded())
    co_return false;
  co_return !(co_await disabledByWindows());
}

bool StartWithWindows::approvalSaysDisabled(const QString& queryOutput) {
  static const QRegularExpression data(QStringLiteral(R"(REG_BINARY\s+([0-9a-fA-F]+))"));
  const QRegularExpressionMatch match = data.match(queryOutput);
  if (!match.hasMatch())
    return false;
  const QString digits = match.captured(1);
  if (digits.size() < 2)
    return false;
  return (digits.left(2).toInt(nullptr, 16) & 1) == 1;
}

QCoro::Task<bool> StartWithWindows::disabledByWindows() {
  const auto query = co_await reg(queryValue(kApprovedKey));
  if (!query.succeeded())
    co_return false;
  // reg writes in the system's code page.
  QStringDecoder decode(QStringDecoder::System);
  co_return approvalSaysDisabled(decode(query.standardOutput));
}

QCoro::Task<> StartWithWindows::setEnabled(bool enabled) {
  const QStringList change =
      enabled ? QStringList{"add", kRunKey, "/v", kValueName, "/t", "REG_SZ", "/d", command(), "/f"}
              : deleteValue(kRunKey);
  const auto changed = co_await reg(change);
  if (!changed.succeeded()) {
    if (enabled)
      throw StartupFailure(StartupFailure::Code::EntryNotSaved, kEntryNotSavedByWindows);
    // "delete" also fails when there was nothing to delete: only an entry still there is a failure. A query
    // that could not even run proves nothing, so it does not count as "not there".
    const auto query = co_await reg(queryValue(kRunKey));
    if (query.succeeded() || !query.started) {
      throw StartupFailure(StartupFailure::Code::EntryNotSaved, kEntryNotSavedByWindows);
    }
    co_return;
  }
  // Awaited outside any condition: g++ 12 loses the frame of a co_await inside one.
  bool disabled = false;
  if (enabled)
    disabled = co_await disabledByWindows();
  if (disabled) {
    const auto cleared = co_await reg(deleteValue(kApprovedKey));
    if (!cleared.succeeded())
      throw StartupFailure(StartupFailure::Code::DisabledInWindows, kEnableInWindowsSettings);
  }
}

}  // namespace larkspan
