// MD5 digest (RFC 1321) of a buffer or a whole file, as 32 upper-case
// hexadecimal digits: the form in which download checksums are published.
// MD5 only detects damaged downloads; it is no protection against tampering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CMD5 {
public:
    // Size of a digest text buffer: 32 digits and the terminating zero.
    static constexpr size_t kTextChars = 33;

    CMD5();

    void Init();
    void Update(const unsigned char* input, size_t length);
    void Final();
    // The digest after Final: the standard digest bytes in order, upper case.
    void ToHexString(wchar_t* text) const;

    // Digest of the buffer into `text` (kTextChars wide characters). A null or
    // empty buffer gives the empty text and zero numbers. high = A * 2^32 + B and
    // low = C * 2^32 + D of the final state words.
    void GetBufferMD5(const unsigned char* bytes, size_t length, wchar_t* text, uint64_t* high = nullptr,
                      uint64_t* low = nullptr);
    // Digest of the file's whole content. The file is opened for reading and
    // updating, so a read-only, locked or unreadable file gives the empty text.
    void GetFileMD5(const wchar_t* path, wchar_t* text, uint64_t* high = nullptr, uint64_t* low = nullptr);
    // The same as a string; "" when the file cannot be read.
    std::wstring GetFileMD5(const wchar_t* path);

    void Transform(const unsigned char block[64]);
    // Sixteen little-endian 32-bit words from 64 bytes.
    static void Decode(uint32_t words[16], const unsigned char block[64]);

private:
    void WriteResult(wchar_t* text, uint64_t* high, uint64_t* low) const;

    uint32_t m_state[4];
    uint32_t m_bitCount[2];  // low half first
    unsigned char m_buffer[64];
    unsigned char m_padding[64];
};

std::wstring GetFileMD5String(const std::wstring& path);
std::string GetFileMD5StringUtf8(const std::wstring& path);
// Digest of the string's bytes; "" for an empty string.
std::wstring GetStringMD5(const std::string& bytes);
std::string GetStringMD5Utf8(const std::string& bytes);
