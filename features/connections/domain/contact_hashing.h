#pragma once

#include "features/connections/domain/contacts_service.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace larkspan {

// The lower-case hexadecimal SHA-256 of the text's UTF-8 bytes: what leaves the device in place of an
// address or a number.
QString contactHash(const QString& text);

// The trimmed, lower-cased address, or none when it is not an acceptable address: at most 254 code points,
// a dot-separated local part of at most 64 and a domain of two or more labels of at most 63 that neither
// begin nor end with a hyphen. Letters, marks and numbers of every script count.
std::optional<QString> normaliseContactEmail(const QString& text);

// The E.164 form ("+", country calling code, national significant number) of a valid number, or none. A
// number without "+" is read in the given two-letter region; without a supported region it gives none.
std::optional<QString> normaliseContactPhone(const QString& text, const std::optional<QString>& countryCode);

// One HashedContact per contact, in order; a contact without usable entries gets an empty set. Pure; safe to
// run on any thread.
QList<HashedContact> hashDeviceContacts(const QList<DeviceContact>& contacts,
                                        const std::optional<QString>& countryCode);

// hashDeviceContacts on a worker thread; the result is handed back on the awaiting (UI) thread, so a long
// address book does not stall the window.
QCoro::Task<QList<HashedContact>> hashDeviceContactsInBackground(QList<DeviceContact> contacts,
                                                                 std::optional<QString> countryCode);

// Frees a hashed list on a worker thread: freeing 100,000 entries made on a worker stalls the UI thread
// for well over 100 ms.
void releaseInBackground(QList<HashedContact> hashed);

// The locale's region as a two-letter code, withdrawn codes replaced by their successors; none when the
// locale names no region.
std::optional<QString> regionCodeOf(const QLocale& locale);

}  // namespace larkspan
