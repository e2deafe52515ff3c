/*
 * Turns a subclass's text into an encrypted file and back. Load reads the file into memory,
 * decrypts it in place and hands the text to the parser; Save asks the serializer for text, pads
 * and encrypts it, and swaps it in through a temporary file. Load is what stores the path, so Save
 * and Reload fail until Load has been given a non-empty one.
 */
#include "common/local_data.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/glog/glog.h"
#include "common/local_data_key.h"

namespace {

// Closes the stream on each return path of Load.
struct FileCloser {
    void operator()(FILE* file) const
    {
        if (file)
            fclose(file);
    }
};

// Writes all bytes and closes the file; false when any step failed.
bool WriteAndClose(FILE* file, const std::vector<unsigned char>& bytes)
{
    // fwrite may only fill the stream's buffer, so a full disk can first show in the flush or the
    // close. All three steps run whatever the earlier ones gave, so the stream is closed after a
    // failure too.
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool flushed = fflush(file) == 0;
    const bool closed = fclose(file) == 0;
    return written && flushed && closed;
}

}  // namespace

CLocalData::CLocalData() : m_cipher(kLocalDataKey) {}

CLocalData::~CLocalData() = default;

bool CLocalData::_ParseUserData(const char* /*text*/) { return false; }

bool CLocalData::_SerializeUserData(char** /*text*/) { return false; }

bool CLocalData::Load(const wchar_t* path)
{
    m_path = path ? path : L"";
    if (m_path.empty())
        return false;
    FILE* raw = _wfopen(m_path.c_str(), L"rb");
    if (!raw)
        return false;
    std::unique_ptr<FILE, FileCloser> file(raw);
    if (_fseeki64(raw, 0, SEEK_END) != 0)
        return false;
    const long long length = _ftelli64(raw);
    if (length < 0 || length > kMaxFileBytes || _fseeki64(raw, 0, SEEK_SET) != 0) {
        GLog::ErrorLogFmt("CLocalData::Load: file not read, length=%lld", length);
        return false;
    }
    // The extra byte leaves room for the terminator when the length is an exact multiple of the
    // block size.
    std::vector<unsigned char> buffer(static_cast<size_t>(length) + 1, 0);
    if (length > 0 && fread(buffer.data(), 1, static_cast<size_t>(length), raw) != static_cast<size_t>(length))
        return false;
    // Only whole blocks are decrypted; an incomplete last block (never written
    // by Save) is dropped rather than read as text.
    const size_t whole = static_cast<size_t>(length) & ~(AES::kBlockBytes - 1);
    m_cipher.Decrypt(buffer.data(), whole);
    // For a 40-byte file `whole` is 32, so the text ends before the 8 leftover bytes. An empty
    // file reaches the parser as an empty text.
    buffer[whole] = 0;
    return _ParseUserData(reinterpret_cast<const char*>(buffer.data()));
}

bool CLocalData::Reload()
{
    // Load assigns to m_path, so it gets a pointer into a copy, not into the string being
    // assigned.
    const std::wstring path = m_path;
    return Load(path.c_str());
}

bool CLocalData::Save()
{
    if (m_path.empty())
        return false;
    char* text = nullptr;
    if (!_SerializeUserData(&text) || !text) {
        // The serializer may have allocated before it failed; free accepts null as well.
        free(text);
        GLog::ErrorLog("CLocalData::Save: nothing to write, the file stays as it was");
        return false;
    }
    // The text, then zeros up to and including the next whole block.
    const size_t n = std::strlen(text);
    // 20 bytes of text give 20 - 4 + 16 = 32, and 32 bytes give 48, so a terminating zero is
    // stored even after a text that fills its blocks.
    std::vector<unsigned char> image(n - n % AES::kBlockBytes + AES::kBlockBytes, 0);
    std::memcpy(image.data(), text, n);
    free(text);
    m_cipher.Encrypt(image.data(), image.size());

    const std::wstring temp = m_path + L".tmp";
    FILE* file = _wfopen(temp.c_str(), L"wb");
    if (!file) {
        GLog::ErrorLogFmt("CLocalData::Save: cannot create the temporary file, errno=%d", errno);
        return false;
    }
    // The rename is tried only after a complete write and close.
    if (!WriteAndClose(file, image) ||
        !MoveFileExW(temp.c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        GLog::ErrorLogFmt("CLocalData::Save: write failed, error=%lu", GetLastError());
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}
