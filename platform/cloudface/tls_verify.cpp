/*
 * Checks a server's certificate from inside a libcurl transfer, through Windows' certificate
 * functions. InstallTlsVerify stores the host of the URL in the caller's context and registers
 * OnPrereq, which libcurl calls once the connection is up and before it sends the request.
 * OnPrereq fetches the certificate from the Schannel session and lets the request go if both
 * ChainIsTrusted and NameMatches accept it. The context carries the outcome back: its failed flag
 * tells a refusal here from other aborted transfers.
 */
#include "tls_verify.h"

#include <windows.h>
#include <ws2tcpip.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

namespace {

// The length of -1 makes both calls count the terminator: "abc" gives 4, so the string gets 3
// characters and the second call's terminator lands on the string's own. Empty text gives 1 and
// skips the second call.
std::wstring Widen(const std::string& text)
{
    int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(length > 0 ? length - 1 : 0, L'\0');
    if (length > 1)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], length);
    return out;
}

// Whether one of the certificate's subject alternative names is `host`: a DNS
// name (a leading "*." stands for one label) or an IP address. The system's
// SSL policy does the same, but not for IP addresses everywhere.
bool NameMatches(PCCERT_CONTEXT cert, const std::string& host)
{
    PCERT_EXTENSION extension = CertFindExtension(szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension,
                                                  cert->pCertInfo->rgExtension);
    // There is no fallback to the certificate's common name, so a certificate without this
    // extension matches nothing.
    if (!extension)
        return false;
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    // With the alloc flag the system allocates the decoded list itself and stores its address in
    // names; LocalFree below releases it, entries included.
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                             extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size))
        return false;
    // A host that parses as an IP address is compared with IP entries alone, byte for byte;
    // addressSize stays 0 for a DNS name and selects the other branch.
    unsigned char address[16] = {};
    size_t addressSize = 0;
    if (InetPtonA(AF_INET, host.c_str(), address) == 1)
        addressSize = 4;
    else if (InetPtonA(AF_INET6, host.c_str(), address) == 1)
        addressSize = 16;
    const std::wstring wideHost = Widen(host);
    bool match = false;
    for (DWORD i = 0; i < names->cAltEntry && !match; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
            match = addressSize != 0 && entry.IPAddress.cbData == addressSize &&
                    memcmp(entry.IPAddress.pbData, address, addressSize) == 0;
        } else if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME && addressSize == 0 && entry.pwszDNSName) {
            std::wstring name = entry.pwszDNSName;
            std::wstring target = wideHost;
            // Both sides lose their first label. For *.a.test, the host x.a.test becomes a.test
            // and matches, y.x.a.test becomes x.a.test and does not, and a.test itself becomes
            // test and does not.
            if (name.size() > 2 && name.compare(0, 2, L"*.") == 0) {
                const size_t dot = target.find(L'.');
                if (dot == std::wstring::npos)
                    continue;
                name = name.substr(2);
                target = target.substr(dot + 1);
            }
            match = CompareStringOrdinal(name.c_str(), -1, target.c_str(), -1, TRUE) == CSTR_EQUAL;
        }
    }
    LocalFree(names);
    return match;
}

// The chain ends in a trusted root and is valid for a TLS server.
bool ChainIsTrusted(PCCERT_CONTEXT cert)
{
    CERT_CHAIN_PARA chainPara = {};
    chainPara.cbSize = sizeof(chainPara);
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The certificate's own store is passed along so that intermediates the server sent can be
    // used to build the chain. Success here means a chain was built, not that it is valid; the
    // policy call below decides that.
    if (!CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &chainPara, 0, nullptr, &chain) || !chain)
        return false;
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
    ssl.cbSize = sizeof(ssl);
    ssl.dwAuthType = AUTHTYPE_SERVER;
    CERT_CHAIN_POLICY_PARA policy = {};
    policy.cbSize = sizeof(policy);
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof(status);
    // The return value says whether the policy could be evaluated, and dwError holds the verdict,
    // so both are needed. No server name is set in the policy, as NameMatches covers it.
    const bool ok = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
                    status.dwError == 0;
    CertFreeCertificateChain(chain);
    return ok;
}

int OnPrereq(void* user, char*, char*, int, int)
{
    TlsVerifyContext* context = static_cast<TlsVerifyContext*>(user);
    const curl_tlssessioninfo* info = nullptr;
    // The internals pointer is a CtxtHandle just with the Schannel backend, so the backend is
    // checked before the cast. Whatever cannot be inspected is refused.
    if (curl_easy_getinfo(context->curl, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info ||
        info->backend != CURLSSLBACKEND_SCHANNEL || !info->internals) {
        context->failed = true;
        return CURL_PREREQFUNC_ABORT;
    }
    PCCERT_CONTEXT cert = nullptr;
    if (QueryContextAttributesW(static_cast<CtxtHandle*>(info->internals), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) !=
            SEC_E_OK ||
        !cert) {
        context->failed = true;
        return CURL_PREREQFUNC_ABORT;
    }
    const bool trusted = ChainIsTrusted(cert) && NameMatches(cert, context->host);
    // The query handed over a reference of its own, which has to be released on either verdict.
    CertFreeCertificateContext(cert);
    context->failed = !trusted;
    return trusted ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

}  // namespace

bool InstallTlsVerify(CURL* curl, const std::string& url, TlsVerifyContext& context)
{
    context.curl = curl;
    context.failed = false;
    CURLU* parsed = curl_url();
    char* host = nullptr;
    // Flags of 0 demand a full URL with a scheme. The host is allocated by libcurl, so it is
    // copied into the context before being freed; both cleanup calls accept null.
    const bool ok = parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                    curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host;
    if (ok)
        context.host = host;
    curl_free(host);
    curl_url_cleanup(parsed);
    // No callback has been installed at this point, so a caller that gets false must not run the
    // transfer.
    if (!ok)
        return false;
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &context);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &OnPrereq);
    return true;
}
