// The run's test certificate authority is trusted by the Wine prefix: a server
// certificate it signed verifies for its own names, while a self-signed one
// and a wrong name are refused. HTTPS fixtures of other tests rely on this.
// Wine matches no IP address entries of a certificate, so fixtures serve HTTPS
// as "localhost".
#include <windows.h>
#include <wincrypt.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

PCCERT_CONTEXT LoadPem(const std::string& pem)
{
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr))
        return nullptr;
    std::string der(size, '\0');
    CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                         reinterpret_cast<BYTE*>(&der[0]), &size, nullptr, nullptr);
    return CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size);
}

// The SSL policy result for a server certificate presented as `serverName`.
LONG VerifyServer(PCCERT_CONTEXT cert, const wchar_t* serverName)
{
    CERT_CHAIN_PARA para = {};
    para.cbSize = sizeof(para);
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!CertGetCertificateChain(nullptr, cert, nullptr, nullptr, &para, 0, nullptr, &chain))
        return static_cast<LONG>(GetLastError());
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
    ssl.cbSize = sizeof(ssl);
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = const_cast<wchar_t*>(serverName);
    CERT_CHAIN_POLICY_PARA policy = {};
    policy.cbSize = sizeof(policy);
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof(status);
    BOOL ok = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status);
    CertFreeCertificateChain(chain);
    return ok ? status.dwError : -1;
}

}  // namespace

TEST(HarnessTrust, TestCaIsTrustedAndOthersAreNot)
{
    PCCERT_CONTEXT trusted = LoadPem(vanetest::ReadFileBytes(vanetest::FixtureFile("trusted.pem")));
    PCCERT_CONTEXT selfSigned = LoadPem(vanetest::ReadFileBytes(vanetest::FixtureFile("selfsigned.pem")));
    ASSERT_NE(trusted, nullptr);
    ASSERT_NE(selfSigned, nullptr);

    const struct {
        PCCERT_CONTEXT cert;
        const wchar_t* name;
        LONG expected;
    } cases[] = {
        {trusted, L"localhost", 0},
        {trusted, L"example.org", CERT_E_CN_NO_MATCH},
        {selfSigned, L"localhost", CERT_E_UNTRUSTEDROOT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VerifyServer(c.cert, c.name), c.expected) << "server name " << c.name;

    CertFreeCertificateContext(trusted);
    CertFreeCertificateContext(selfSigned);
}
