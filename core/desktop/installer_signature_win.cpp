// Authenticode check of a downloaded installer, Windows only.
#include "core/desktop/desktop_updates.h"

#include <windows.h>
// clang-format off
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
// clang-format on

#include <string>
#include <vector>

namespace larkspan {

namespace {

// WinVerifyTrust with the Authenticode policy: a valid signature whose chain ends in a trusted root, with
// revocation checked along the whole chain.
bool signatureTrusted(const std::wstring& path) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = path.c_str();

  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  // Revocation is checked for the chain's certificates; the provider flag below leaves out the
  // root itself.
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  // Verifying with this action leaves state allocated in `data`, so the same structure must go
  // through the closing call below, whatever the result.
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;

  GUID policy = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // With no user interface wanted, the invalid handle stands for "no interactive user". The result
  // is kept in `status` because the closing call returns one of its own.
  const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
  return status == ERROR_SUCCESS;
}

// The display name of the certificate that signed the file's Authenticode signature.
QString signerName(const std::wstring& path) {
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  // Only a signature embedded in the file is accepted here; without one the name stays empty.
  if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &store, &message,
                        nullptr)) {
    return {};
  }
  QString name;
  DWORD size = 0;
  // The first call only asks for the size, the second fills the buffer. Index 0 is the first
  // signer.
  if (CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) && size > 0) {
    std::vector<BYTE> buffer(size);
    if (CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)) {
      // The issuer and serial number copied into `lookup` still point into `buffer`, so the buffer
      // must outlive the search.
      const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
      CERT_INFO lookup{};
      lookup.Issuer = signer->Issuer;
      lookup.SerialNumber = signer->SerialNumber;
      // This search compares just the issuer and serial number, so the rest of `lookup` may stay
      // zero.
      PCCERT_CONTEXT certificate = CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                              0, CERT_FIND_SUBJECT_CERT, &lookup, nullptr);
      if (certificate) {
        wchar_t text[512] = {};
        const DWORD length = CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, text,
                                                static_cast<DWORD>(std::size(text)));
        // The length counts the terminating null: "Brightholm" gives 11 and yields 10 characters,
        // while 1 means no name was found.
        if (length > 1)
          name = QString::fromWCharArray(text, static_cast<int>(length - 1));
        CertFreeCertificateContext(certificate);
      }
    }
  }
  CryptMsgClose(message);
  CertCloseStore(store, 0);
  return name;
}

class AuthenticodeVerifier final : public InstallerVerifier {
 public:
  InstallerSignature verify(const QString& path) override {
    const std::wstring native = path.toStdWString();
    InstallerSignature signature;
    signature.trusted = signatureTrusted(native);
    // An untrusted file keeps an empty signer, so its claimed name never reaches the caller.
    if (signature.trusted)
      signature.signer = signerName(native);
    return signature;
  }
};

}  // namespace

std::shared_ptr<InstallerVerifier> systemInstallerVerifier() {
  return std::make_shared<AuthenticodeVerifier>();
}

}  // namespace larkspan
