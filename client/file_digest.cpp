/*
 * Computes SHA-256 digests with a small wrapper that owns the CNG provider and hash handles. Both
 * public functions feed their data piece by piece into one wrapper object and end with its Finish,
 * which writes the text. A failed set-up is remembered as a null hash handle, so callers learn of
 * it as false from Add or Finish.
 */
#include "client/file_digest.h"

#include <bcrypt.h>

#include <vector>

#include "platform/glog/glog.h"

namespace {

// One SHA-256 computation: provider and hash object, closed when it goes.
class CSha256 {
public:
    CSha256()
    {
        NTSTATUS status = BCryptOpenAlgorithmProvider(&m_provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        // NTSTATUS is signed and negative on failure; the hash object is made only if the provider
        // opened.
        if (status >= 0)
            status = BCryptCreateHash(m_provider, &m_hash, nullptr, 0, nullptr, 0, 0);
        if (status < 0)
            GLog::ErrorLogFmt("CSha256: CNG set-up failed, status=0x%lx", static_cast<unsigned long>(status));
    }
    ~CSha256()
    {
        // The hash object goes before the provider it was made from.
        if (m_hash)
            BCryptDestroyHash(m_hash);
        if (m_provider)
            BCryptCloseAlgorithmProvider(m_provider, 0);
    }
    // A copy would close the same two handles a second time.
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    bool Add(const void* data, ULONG size)
    {
        return m_hash && BCryptHashData(m_hash, static_cast<PUCHAR>(const_cast<void*>(data)), size, 0) >= 0;
    }
    bool Finish(std::string& hex)
    {
        UCHAR digest[32];
        // Finishing ends the hash object, so one CSha256 gives one digest. On false, `hex` keeps
        // its former text.
        if (!m_hash || BCryptFinishHash(m_hash, digest, sizeof(digest), 0) < 0)
            return false;
        static const char kDigits[] = "0123456789abcdef";
        hex.clear();
        for (UCHAR byte : digest) {
            // High half first: the byte 0xA7 becomes "a7", and 32 bytes give 64 characters.
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 15];
        }
        return true;
    }

private:
    BCRYPT_ALG_HANDLE m_provider = nullptr;
    BCRYPT_HASH_HANDLE m_hash = nullptr;
};

}  // namespace

bool Sha256OfBytes(const void* data, size_t size, std::string& hex)
{
    CSha256 sha;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // CNG takes a 32-bit length, so larger data goes in parts: 0x18000000 bytes are added as
        // 0x10000000 and then 0x08000000. A size of 0 skips the loop and gives the digest of empty
        // input.
        const ULONG part = size > 0x10000000 ? 0x10000000 : static_cast<ULONG>(size);
        if (!sha.Add(bytes, part))
            return false;
        bytes += part;
        size -= part;
    }
    return sha.Finish(hex);
}

bool Sha256OfFile(HANDLE file, std::string& hex)
{
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        GLog::ErrorLogFmt("Sha256OfFile: cannot seek, error=%lu", GetLastError());
        return false;
    }
    CSha256 sha;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            GLog::ErrorLogFmt("Sha256OfFile: cannot read, error=%lu", GetLastError());
            return false;
        }
        // A successful read of 0 bytes marks the end of the file; an empty file comes here in the
        // first round and still gets a digest.
        if (got == 0)
            return sha.Finish(hex);
        if (!sha.Add(buffer.data(), got))
            return false;
    }
}
