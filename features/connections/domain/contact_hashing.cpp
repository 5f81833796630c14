/*
 * Reduces email addresses and phone numbers to one canonical spelling and then to a SHA-256 hex
 * digest, so that equal entries give equal hashes however they were typed. hashDeviceContacts
 * sends each entry through the normaliser for its kind, drops those that give none and hashes the
 * rest; the background variant runs the same function on a Qt thread-pool worker. Phone numbers go
 * through a module that is loaded on first use and then kept in a function-local static, which all
 * threads share.
 */
#include "features/connections/domain/contact_hashing.h"

#include "features/connections/domain/phone_number_module.h"
#include "platform/base/module_loader.h"

#include <qcoro/qcorofuture.h>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>
#include <string>

namespace larkspan {

namespace {

// Limits are counted in code points, not UTF-16 units: a letter outside the basic plane takes two
// QChars but counts once.
qsizetype codePoints(const QString& text) {
  return text.toUcs4().size();
}

// Local part of dot-joined atoms; domain of two or more dot-joined labels. \p classes match every script.
const QRegularExpression& addressShape() {
  // Group 1 is the local part and group 2 the whole domain; normaliseContactEmail reads both by
  // number, so new groups must be non-capturing.
  static const QRegularExpression shape(
      QStringLiteral("^([A-Za-z0-9!#$%&'*+/=?^_`{|}~\\-\\p{L}\\p{M}\\p{N}]+"
                     "(?:\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~\\-\\p{L}\\p{M}\\p{N}]+)*)"
                     "@([\\p{L}\\p{M}\\p{N}\\-]+(?:\\.[\\p{L}\\p{M}\\p{N}\\-]+)+)$"));
  return shape;
}

// Loaded once per process, by whichever thread normalises the first number.
NormalisePhoneFunction phoneNormaliser() {
  // A result without an address is kept as well, so later calls throw again without another
  // attempt to load.
  static const base::ModuleSymbol module =
      base::loadModuleSymbol("phone_numbers.so", LARKSPAN_PHONE_NUMBERS_MODULE, kNormalisePhoneSymbol);
  if (!module.address)
    throw std::runtime_error("Phone numbers cannot be read: " + module.failure);
  return reinterpret_cast<NormalisePhoneFunction>(module.address);
}

// The set answers the duplicate check quickly while the list keeps the order of first appearance;
// both must be updated together.
void addUnique(QStringList& hashes, QSet<QString>& seen, const QString& hash) {
  if (!seen.contains(hash)) {
    seen.insert(hash);
    hashes.append(hash);
  }
}

}  // namespace

QString contactHash(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<QString> normaliseContactEmail(const QString& text) {
  const QString address = text.trimmed().toLower();
  if (codePoints(address) > 254)
    return std::nullopt;
  const QRegularExpressionMatch match = addressShape().match(address);
  if (!match.hasMatch())
    return std::nullopt;
  if (codePoints(match.captured(1)) > 64)
    return std::nullopt;
  // The pattern accepts hyphens anywhere in a label, so "-mail.example" passes it and is refused
  // here, as is a label over 63 code points.
  for (const QString& label : match.captured(2).split(QLatin1Char('.'))) {
    if (label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')) || codePoints(label) > 63)
      return std::nullopt;
  }
  return address;
}

std::optional<QString> normaliseContactPhone(const QString& text, const std::optional<QString>& countryCode) {
  const QString number = text.trimmed();
  const QByteArray region = countryCode ? countryCode->toUpper().toUtf8() : QByteArray("ZZ");
  // A national number needs a region to be read in. Without one, "0123" stops here and never
  // causes the module to load, while a number starting with "+" goes on with "ZZ".
  if ((!countryCode || region.size() != 2) && !number.startsWith(QLatin1Char('+')))
    return std::nullopt;
  // E.164 allows at most 15 digits, so "+" and the terminating NUL make 17 bytes; the module
  // returns false for anything that does not fit.
  char e164[32];
  if (!phoneNormaliser()(number.toUtf8().constData(), region.constData(), e164, sizeof e164))
    return std::nullopt;
  return QString::fromLatin1(e164);
}

QList<HashedContact> hashDeviceContacts(const QList<DeviceContact>& contacts,
                                        const std::optional<QString>& countryCode) {
  QList<HashedContact> hashed;
  hashed.reserve(contacts.size());
  for (const DeviceContact& contact : contacts) {
    HashedContact entry{.contact = contact, .hashes = {}};
    // Duplicates are dropped within one contact only: an address found in two contacts appears in
    // the hashes of both.
    QSet<QString> seen;
    for (const QString& email : contact.emails)
      if (const auto normal = normaliseContactEmail(email))
        addUnique(entry.hashes, seen, contactHash(*normal));
    for (const QString& phone : contact.phones)
      if (const auto normal = normaliseContactPhone(phone, countryCode))
        addUnique(entry.hashes, seen, contactHash(*normal));
    hashed.append(std::move(entry));
  }
  return hashed;
}

QCoro::Task<QList<HashedContact>> hashDeviceContactsInBackground(QList<DeviceContact> contacts,
                                                                 std::optional<QString> countryCode) {
  // The worker owns its input because both arguments are moved into the lambda, so nothing depends
  // on the caller's copies while it runs.
  QFuture<QList<HashedContact>> work =
      QtConcurrent::run([contacts = std::move(contacts), countryCode = std::move(countryCode)] {
        return hashDeviceContacts(contacts, countryCode);
      });
  co_return co_await work;
}

void releaseInBackground(QList<HashedContact> hashed) {
  // Callers should move their list in. QList is implicitly shared, so while another copy exists
  // clear() only drops a reference, and the freeing falls to whoever holds the last one.
  if (!hashed.isEmpty())
    (void)QtConcurrent::run([doomed = std::move(hashed)]() mutable { doomed.clear(); });
}

std::optional<QString> regionCodeOf(const QLocale& locale) {
  if (locale.territory() == QLocale::AnyTerritory)
    return std::nullopt;
  // Some territories have a numeric code instead of two letters, such as "419" for Latin America;
  // these give none.
  const QString code = QLocale::territoryToCode(locale.territory());
  if (code.size() != 2)
    return std::nullopt;
  static const QHash<QString, QString> kSuccessors{
      {QStringLiteral("BU"), QStringLiteral("MM")}, {QStringLiteral("DD"), QStringLiteral("DE")},
      {QStringLiteral("FX"), QStringLiteral("FR")}, {QStringLiteral("TP"), QStringLiteral("TL")},
      {QStringLiteral("YD"), QStringLiteral("YE")}, {QStringLiteral("ZR"), QStringLiteral("CD")}};
  // A code without a successor is its own default: "TP" becomes "TL", "FR" stays "FR".
  return kSuccessors.value(code, code);
}

}  // namespace larkspan
