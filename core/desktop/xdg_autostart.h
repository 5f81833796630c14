#pragma once

#include "core/desktop/startup_registration.h"

namespace larkspan {

// The start-up entry on a freedesktop desktop: "<config home>/autostart/larkspan.desktop", which the session
// runs at sign-in, starting the program with "--minimized". An entry marked Hidden=true or
// X-GNOME-Autostart-enabled=false (the desktop's own "turned off") reads as off; turning the setting on
// writes the whole entry again, which clears such a mark.
class XdgAutostart final : public StartupRegistration {
 public:
  static constexpr const char* kNotSaved = "The start-up entry was not saved.";

  XdgAutostart(QString programPath, QString configHome);

  // $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
  static QString configHomeFromEnvironment();

  QString entryPath() const;
  // The entry's text; empty when the program path cannot be written into an Exec line (a control character).
  QString entryText() const;

  QCoro::Task<bool> isEnabled() override;
  QCoro::Task<> setEnabled(bool enabled) override;

 private:
  QString programPath_;
  QString configHome_;
};

}  // namespace larkspan
