/*
 * Judges the server certificate of a finished Schannel handshake with the Windows certificate API.
 * TlsHostOfUrl gives the host in the form TlsServerCertificateTrusted expects; that function takes
 * the certificate from libcurl's live session, builds a chain for it and lets the system's SSL
 * policy judge chain and name. A second policy run follows only when the first reports a name
 * mismatch and CertificateNamesAddress finds the address in the certificate itself. The result is
 * true only when the last status is 0.
 */
#include "platform/curlbase/tls_check.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include <cstring>

namespace {

std::wstring Widen(const std::string& text)
{
    // With a source length of -1 the count includes the terminating null: "abc" gives 4 and a
    // string of 3. Failure (0) and an empty text (1) both give an empty string.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(length > 1 ? length - 1 : 0, L'\0');
    if (length > 1)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], length);
    return out;
}

// Whether the certificate names this IP address (host written as an IPv4 or
// IPv6 literal) among its subject alternative names.
bool CertificateNamesAddress(PCCERT_CONTEXT cert, const std::wstring& host)
{
    unsigned char address[16];
    DWORD length = 0;
    if (InetPtonW(AF_INET, host.c_str(), address) == 1)
        length = 4;
    else if (InetPtonW(AF_INET6, host.c_str(), address) == 1)
        length = 16;
    else
        return false;
    PCERT_EXTENSION extension =
        CertFindExtension(szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension, cert->pCertInfo->rgExtension);
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    if (!extension ||
        !CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData, extension->Value.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size))
        return false;
    bool named = false;
    for (DWORD i = 0; i < names->cAltEntry && !named; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        // The length is compared first, so memcmp stays inside a shorter entry and an IPv4 address
        // cannot match the start of an IPv6 one.
        named = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == length &&
            memcmp(entry.IPAddress.pbData, address, length) == 0;
    }
    // CRYPT_DECODE_ALLOC_FLAG had the decoder allocate the list, entries included, as one block
    // that the caller frees.
    LocalFree(names);
    return named;
}

}  // namespace

std::string TlsHostOfUrl(const char* url)
{
    std::string host;
    CURLU* parts = curl_url();
    char* name = nullptr;
    if (url && parts && curl_url_set(parts, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_HOST, &name, 0) == CURLUE_OK && name) {
        host = name;
        if (host.size() > 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
    }
    curl_free(name);
    curl_url_cleanup(parts);
    return host;
}

bool TlsServerCertificateTrusted(CURL* curl, const std::string& host, unsigned long& error)
{
    // Returns made before the policy run leave this value in place.
    error = static_cast<unsigned long>(CERT_E_UNTRUSTEDROOT);
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session ||
        session->backend != CURLSSLBACKEND_SCHANNEL || !session->internals || host.empty())
        return false;
    PCCERT_CONTEXT cert = nullptr;
    if (QueryContextAttributesW(static_cast<PCtxtHandle>(session->internals), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) !=
            SEC_E_OK ||
        !cert)
        return false;
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA chainPara = {};
    chainPara.cbSize = sizeof(chainPara);
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    bool trusted = false;
    // The certificate's own store is passed as an extra source of intermediates for building the
    // chain.
    if (CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &chainPara, 0, nullptr, &chain) && chain) {
        std::wstring serverName = Widen(host);
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
        ssl.cbStruct = sizeof(ssl);
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.pwszServerName = &serverName[0];
        CERT_CHAIN_POLICY_PARA policy = {};
        policy.cbSize = sizeof(policy);
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS status = {};
        status.cbSize = sizeof(status);
        if (CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status))
            error = status.dwError;
        // Some policy providers (Wine's) match host names only: an address
        // the certificate names is checked here, everything else again there.
        if (error == static_cast<unsigned long>(CERT_E_CN_NO_MATCH) && CertificateNamesAddress(cert, serverName)) {
            // Drops only the name comparison. The chain is judged again because the first run
            // reports a single status, and the mismatch may have hidden another error.
            ssl.fdwChecks = 0x00001000;  // SECURITY_FLAG_IGNORE_CERT_CN_INVALID of wininet.h
            status.dwError = static_cast<DWORD>(CERT_E_CN_NO_MATCH);
            if (CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status))
                error = status.dwError;
        }
        trusted = error == 0;
        CertFreeCertificateChain(chain);
    }
    // The context from QueryContextAttributesW belongs to the caller, and `chain` was built from
    // it, so it goes last.
    CertFreeCertificateContext(cert);
    return trusted;
}
