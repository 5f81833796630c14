#pragma once

#include "platform/base/failure.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace larkspan {

// Why the start-up entry could not be changed. The sentence is for logs and for the settings page's own text;
// code branches on the code.
class StartupFailure : public base::Failure {
 public:
  enum class Code {
    EntryNotSaved,      // the system did not take the change of the entry
    DisabledInWindows,  // the entry is there, but Windows keeps it turned off
    SettingNotSaved,    // the change went through, yet reading the entry back gave the other answer
  };

  StartupFailure(Code code, QString message, QString path = {});

  Code code() const { return code_; }
  // The file concerned; empty where the entry is not a file (the Windows registry).
  const QString& path() const { return path_; }

 private:
  Code code_;
  QString path_;
};

inline constexpr const char* kEntryNotSavedByWindows = "Windows did not save the start-up entry.";
inline constexpr const char* kEnableInWindowsSettings =
    "Enable Larkspan in Windows Settings > Apps > Startup.";
inline constexpr const char* kStartupSettingNotSaved = "The startup setting was not saved.";

// The per-user entry that starts the program hidden when the user signs in. UI thread; one call at a time.
class StartupRegistration {
 public:
  virtual ~StartupRegistration() = default;

  // True when the entry is there and the system will run it. Never fails: what cannot be read counts as off.
  virtual QCoro::Task<bool> isEnabled() = 0;
  // Adds or removes the entry; fails with StartupFailure. Removing an entry that is not there succeeds.
  virtual QCoro::Task<> setEnabled(bool enabled) = 0;
};

}  // namespace larkspan
