// The signature checks under Wine with real Authenticode signatures made by
// osslsigncode in the fixture step: a file signed under a code-signing
// certificate of the run's test CA (trusted by the prefix) verifies and its
// signer reads back; one byte changed after signing or no signature do not,
// nor (on Windows) a self-signed one. The publisher check compares the
// chain's SHA-256 thumbprints with those openssl computed.
#include "client/trust_checks.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

using vanetest::FixtureFile;
using vanetest::FixtureValue;

namespace {

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    return text;
}

}  // namespace

TEST(TrustChecks, SignaturesVerifyOnlyWhenIntact)
{
    if (FixtureValue("TRUSTED_SHA256").empty())
        GTEST_SKIP() << "the test run has no trusted test CA";
    // Wine's WinVerifyTrust checks the image hash and the signature but not
    // that the signer chains to a trusted root: a self-signed file verifies
    // there, as it would not on Windows. The updater's publisher pin still
    // refuses it (below).
    const bool underWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    const struct {
        const char* file;
        bool verifies;
        const char* signerKey;
    } cases[] = {
        {"trusted.exe", true, "TRUSTED_SHA256"},
        {"other.exe", true, "OTHER_SHA256"},
        {"tampered.exe", false, nullptr},
        {"unsigned.exe", false, nullptr},
        {"self.exe", underWine, underWine ? "SELF_SHA256" : nullptr},
    };
    CTrustChecks checks;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::wstring path = FixtureFile(c.file);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        SSignerInfo signer;
        EXPECT_EQ(checks.VerifySignature(file, path, &signer), c.verifies);
        CloseHandle(file);
        if (!c.signerKey) {
            EXPECT_TRUE(signer.chainSha256.empty());
            continue;
        }
        ASSERT_FALSE(signer.chainSha256.empty());
        EXPECT_EQ(signer.chainSha256[0], FixtureValue(c.signerKey));
        EXPECT_EQ(signer.subject, L"Vane test publisher " + std::wstring(c.file, c.file + strlen(c.file) - 4));
        // The publisher pin: the trusted one in any letter case, never the
        // other publisher of the same CA, never an empty list.
        const bool trusted = std::string(c.signerKey) == "TRUSTED_SHA256";
        EXPECT_EQ(ChainHasTrustedSigner(signer.chainSha256, {Upper(FixtureValue("TRUSTED_SHA256"))}), trusted);
        EXPECT_FALSE(ChainHasTrustedSigner(signer.chainSha256, {}));
    }
}

TEST(TrustChecks, FileDigestMatchesSha256sum)
{
    HANDLE file = CreateFileW(FixtureFile("unsigned.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string hex;
    EXPECT_TRUE(CTrustChecks().FileSha256(file, hex));
    CloseHandle(file);
    EXPECT_EQ(hex, FixtureValue("UNSIGNED_SHA256"));
}

TEST(TrustChecks, PublisherPinNormalisesThumbprints)
{
    const std::vector<std::string> chain = {"ab12cd", "ef34"};
    EXPECT_TRUE(ChainHasTrustedSigner(chain, {"AB:12:CD"}));
    EXPECT_TRUE(ChainHasTrustedSigner(chain, {"", "x", "EF 34"}));
    EXPECT_FALSE(ChainHasTrustedSigner(chain, {"ab12"}));
    EXPECT_FALSE(ChainHasTrustedSigner(chain, {""}));
}
