// Checks on downloaded files before they run: the Authenticode signature
// (WinVerifyTrust against the system's trusted roots; revocation is not
// checked) with the signer's certificate chain, and the SHA-256 digest. Behind
// an interface so the installer's logic can be tested with a fake.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The signer of a verified file.
struct SSignerInfo {
    std::wstring subject;  // the signer certificate's simple display name
    // SHA-256 thumbprints (lower-case hexadecimal of the encoded certificate)
    // of the signer's chain, the signer's own first.
    std::vector<std::string> chainSha256;
};

class ITrustChecks {
public:
    virtual ~ITrustChecks() = default;
    // True when the file open on `file` (named `path`) carries an Authenticode
    // signature that verifies; the signer is filled in when asked for.
    virtual bool VerifySignature(HANDLE file, const std::wstring& path, SSignerInfo* signer) = 0;
    // The SHA-256 digest of the whole file, lower-case hexadecimal.
    virtual bool FileSha256(HANDLE file, std::string& hex) = 0;
};

class CTrustChecks : public ITrustChecks {
public:
    bool VerifySignature(HANDLE file, const std::wstring& path, SSignerInfo* signer) override;
    bool FileSha256(HANDLE file, std::string& hex) override;
};

// True when a thumbprint of the chain is on `trusted` (hexadecimal in any
// letter case; blanks and colons between the digits are allowed). An empty
// list trusts nobody.
bool ChainHasTrustedSigner(const std::vector<std::string>& chainSha256, const std::vector<std::string>& trusted);
