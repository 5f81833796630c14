// The phone-number module's entry point on libphonenumber.
#include "features/connections/domain/phone_number_module.h"

#include <phonenumbers/phonenumberutil.h>

#include <cstring>
#include <set>
#include <string>

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

// Filled once by the static's initialiser, which C++ runs under a lock, and only read afterwards,
// so concurrent calls can share it.
const std::set<std::string>& supportedRegions() {
  static const std::set<std::string> regions = [] {
    std::set<std::string> all;
    PhoneNumberUtil::GetInstance()->GetSupportedRegions(&all);
    return all;
  }();
  return regions;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool larkspan_normalise_phone(const char* number,
                                                                                const char* region, char* out,
                                                                                std::size_t size) {
  // "ZZ" is the parser's unknown region: only numbers with "+" parse.
  const std::string readIn = supportedRegions().count(region) ? std::string(region) : std::string("ZZ");
  const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
  PhoneNumber parsed;
  // Parsing only shows that the text has the form of a number; IsValidNumber also checks it
  // against the numbering rules of its region.
  if (util->Parse(number, readIn, &parsed) != PhoneNumberUtil::NO_PARSING_ERROR ||
      !util->IsValidNumber(parsed))
    return false;
  // Taken as text because the parsed number is stored as an integer: an Italian number starting
  // with "06" would lose its zero if that integer were printed.
  std::string national;
  util->GetNationalSignificantNumber(parsed, &national);
  const std::string e164 = "+" + std::to_string(parsed.country_code()) + national;
  // The extra byte is the NUL. On every false return `out` is left unwritten.
  if (e164.size() + 1 > size)
    return false;
  std::memcpy(out, e164.c_str(), e164.size() + 1);
  return true;
}
