#pragma once

#include "core/desktop/startup_registration.h"
#include "platform/plugins/process_runner.h"

#include <memory>

namespace larkspan {

// The start-up entry in the Windows registry, read and written with the system's "reg" console tool:
//   HKCU\...\CurrentVersion\Run, value "Larkspan" (REG_SZ): the command that starts the program minimized;
//   HKCU\...\Explorer\StartupApproved\Run, value "Larkspan" (REG_BINARY, Windows' own): an odd first byte
//   means the user turned the entry off in Windows. Turning the setting on deletes that mark; turning it off
//   never touches it.
// Each step is one "reg" process, awaited before the next.
class StartWithWindows final : public StartupRegistration {
 public:
  static constexpr const char* kRunKey = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)";
  static constexpr const char* kApprovedKey =
      R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run)";
  static constexpr const char* kValueName = "Larkspan";

  // `programPath`: the running program, in native form. `regPath`: the tool, by full path so that no "reg" in
  // the current or the program's folder is ever picked up.
  StartWithWindows(std::shared_ptr<plugins::ProcessRunner> runner, QString programPath,
                   QString regPath = systemRegPath());

  // %SystemRoot%\System32\reg.exe.
  static QString systemRegPath();

  // "\"<program path>\" --minimized": the Run value's data.
  QString command() const;

  QCoro::Task<bool> isEnabled() override;
  QCoro::Task<> setEnabled(bool enabled) override;
  QCoro::Task<bool> disabledByWindows();

  // Whether "reg query" output of the approval value says the entry is turned off.
  static bool approvalSaysDisabled(const QString& queryOutput);

 private:
  QCoro::Task<plugins::ProcessResult> reg(QStringList arguments);

  std::shared_ptr<plugins::ProcessRunner> runner_;
  QString programPath_;
  QString regPath_;
};

}  // namespace larkspan
