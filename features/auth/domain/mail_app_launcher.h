#pragma once

namespace larkspan {

// Opens the person's mail app. Made for the e-mail verification page, which keeps one while it shows; on
// this platform nothing asks it to open anything.
class MailAppLauncher {
 public:
  virtual ~MailAppLauncher() = default;
};

}  // namespace larkspan
