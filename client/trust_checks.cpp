/*
 * Verifies a file's Authenticode signature through WinVerifyTrust, hashes files with SHA-256 and
 * matches certificate thumbprints against a trusted list. VerifySignature opens a verification
 * state, lets ReadSigner copy the signer's name and chain out of it, then closes it.
 * ChainHasTrustedSigner is a separate step for the caller: a valid signature alone does not say
 * that the signer is a wanted one.
 */
#include "client/trust_checks.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "client/file_digest.h"
#include "common/string_utils.h"
#include "platform/glog/glog.h"

namespace {

// The digits of a thumbprint in lower case, without separators.
std::string NormalThumbprint(const std::string& text)
{
    std::string digits;
    for (char c : text) {
        // For example, "AB:CD 01" becomes "abcd01"; other characters pass through unchanged.
        if (c == ' ' || c == ':')
            continue;
        digits += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return digits;
}

// The signer of the verified state: its chain's thumbprints and name. False
// when there is none.
bool ReadSigner(HANDLE stateData, SSignerInfo& signer)
{
    // The provider data belong to the state, so this must run between the VERIFY and CLOSE calls.
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(stateData);
    CRYPT_PROVIDER_SGNR* sgnr = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (!sgnr || sgnr->csCertChain == 0 || !sgnr->pasCertChain[0].pCert) {
        GLog::ErrorLog("CTrustChecks: the verified state holds no signer");
        return false;
    }
    for (DWORD i = 0; i < sgnr->csCertChain; ++i) {
        PCCERT_CONTEXT cert = sgnr->pasCertChain[i].pCert;
        if (!cert)
            continue;
        std::string hex;
        if (Sha256OfBytes(cert->pbCertEncoded, cert->cbCertEncoded, hex))
            signer.chainSha256.push_back(hex);
        // Element 0 is the signer's own certificate; its issuers follow.
        if (i == 0) {
            wchar_t name[256] = {};
            CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256);
            signer.subject = name;
        }
    }
    return true;
}

}  // namespace

bool CTrustChecks::VerifySignature(HANDLE file, const std::wstring& path, SSignerInfo* signer)
{
    WINTRUST_FILE_INFO fileInfo = {};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = path.c_str();
    fileInfo.hFile = file;
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    // Revocation cannot be asked offline; the chain and the image hash are.
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    SSignerInfo read;
    // The state is read only after a successful status, but the CLOSE call below runs either way,
    // because it releases what VERIFY allocated.
    const bool signerOk = status == ERROR_SUCCESS && ReadSigner(data.hWVTStateData, read);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (!signerOk) {
        GLog::ErrorLogFmt("CTrustChecks::VerifySignature: file=%s not trusted, status=0x%lx",
                          WStringToUtf8(path).c_str(), static_cast<unsigned long>(status));
        return false;
    }
    if (signer)
        *signer = read;
    return true;
}

bool CTrustChecks::FileSha256(HANDLE file, std::string& hex) { return Sha256OfFile(file, hex); }

bool ChainHasTrustedSigner(const std::vector<std::string>& chainSha256, const std::vector<std::string>& trusted)
{
    for (const std::string& wanted : trusted) {
        const std::string normal = NormalThumbprint(wanted);
        // A blank entry must not count as a thumbprint, or it would equal an empty one in the
        // chain.
        if (normal.empty())
            continue;
        for (const std::string& have : chainSha256) {
            // Any certificate of the chain may match, so listing an issuer accepts the signers
            // below it.
            if (NormalThumbprint(have) == normal)
                return true;
        }
    }
    return false;
}
