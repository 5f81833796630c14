#pragma once

#include "platform/base/failure.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

// One contact as a source delivers it; entries as read, not yet normalised.
struct DeviceContact {
  QString displayName;
  QStringList emails;
  QStringList phones;

  friend bool operator==(const DeviceContact&, const DeviceContact&) = default;
};

// A contact with the distinct contact hashes of its usable entries, in the order of first appearance.
struct HashedContact {
  DeviceContact contact;
  QStringList hashes;

  friend bool operator==(const HashedContact&, const HashedContact&) = default;
};

enum class ContactsPermission { granted, limited, denied, permanentlyDenied, restricted, unsupported };

struct ContactsReadResult {
  ContactsPermission permission = ContactsPermission::unsupported;
  QList<DeviceContact> contacts;  // empty unless granted or limited
};

// The contacts could not be read, for a reason other than a refused permission.
class ContactsReadFailure : public base::Failure {
 public:
  ContactsReadFailure() : base::Failure(QStringLiteral("Could not read contacts")) {}
};

// A source of the member's contacts. UI thread only.
class ContactsService {
 public:
  virtual ~ContactsService() = default;

  // Asks for access when the source needs it and reads every contact; fails with ContactsReadFailure.
  virtual QCoro::Task<ContactsReadResult> requestAndRead() = 0;
  // The region that national phone numbers are read in: the system locale's, or none.
  virtual std::optional<QString> countryCode() const = 0;
  virtual bool isSupported() const = 0;
  virtual QCoro::Task<void> openSettings() = 0;
};

}  // namespace larkspan
