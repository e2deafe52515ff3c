// Adds a certificate authority of the test run to this Wine prefix's trusted
// roots, so HTTPS tests check servers against it exactly as programs check real
// servers (checks are never turned off):
//   trust_test_ca.exe <ca.pem or ca.der>
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> ReadAll(const wchar_t* path)
{
    std::vector<BYTE> data;
    FILE* f = _wfopen(path, L"rb");
    if (!f)
        return data;
    BYTE chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), f)) > 0)
        data.insert(data.end(), chunk, chunk + got);
    fclose(f);
    return data;
}

// PEM text to DER bytes; DER input passes through.
std::vector<BYTE> ToDer(const std::vector<BYTE>& input)
{
    DWORD size = 0;
    if (!CryptStringToBinaryA(reinterpret_cast<const char*>(input.data()), static_cast<DWORD>(input.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
        return input;
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(reinterpret_cast<const char*>(input.data()), static_cast<DWORD>(input.size()),
                         CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr);
    der.resize(size);
    return der;
}

bool AddToRoot(DWORD location, const std::vector<BYTE>& der)
{
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location | CERT_STORE_OPEN_EXISTING_FLAG, L"Root");
    if (!store)
        store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, L"Root");
    if (!store)
        return false;
    BOOL ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                               CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
    return ok != FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: trust_test_ca <ca.pem>\n");
        return 2;
    }
    std::vector<BYTE> der = ToDer(ReadAll(argv[1]));
    if (der.empty()) {
        fprintf(stderr, "trust_test_ca: cannot read %ls\n", argv[1]);
        return 1;
    }
    if (!AddToRoot(CERT_SYSTEM_STORE_LOCAL_MACHINE, der)) {
        fprintf(stderr, "trust_test_ca: cannot add to the Root store, error %lu\n", GetLastError());
        return 1;
    }
    printf("trust_test_ca: added %ls\n", argv[1]);
    return 0;
}
