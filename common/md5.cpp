/*
 * Computes MD5 digests piece by piece. Init sets the starting state, Update runs Transform on each
 * full 64-byte block and keeps the remainder in m_buffer, and Final adds the padding and the
 * length, after which the state words are the digest. GetBufferMD5 and GetFileMD5 run this whole
 * sequence from Init, so one object can serve several inputs in turn, but not two at once. The
 * free functions use a new object per call.
 */
#include "common/md5.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/glog/glog.h"
#include "common/string_utils.h"

namespace {

// RFC 1321 step constants: T[i] = floor(2^32 * abs(sin(i + 1))).
const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
const unsigned kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

const wchar_t kHexDigits[] = L"0123456789ABCDEF";

// `bits` must be 1 to 31, as a shift by 32 is undefined; kShifts holds 4 to 23.
uint32_t RotateLeft(uint32_t value, unsigned bits) { return (value << bits) | (value >> (32 - bits)); }

// The round function of step i (F, G, H or I) and the index of the message word it adds.
uint32_t RoundFunction(unsigned step, uint32_t b, uint32_t c, uint32_t d, unsigned& word)
{
    // Each round reads all 16 words once in its own order, because the factors 5, 3 and 7 are odd.
    // Step 17, for example, takes word (5 * 17 + 1) % 16 = 6.
    switch (step / 16) {
    case 0:
        word = step;
        return (b & c) | (~b & d);
    case 1:
        word = (5 * step + 1) % 16;
        return (b & d) | (c & ~d);
    case 2:
        word = (3 * step + 5) % 16;
        return b ^ c ^ d;
    default:
        word = (7 * step) % 16;
        return c ^ (b | ~d);
    }
}

void EncodeLittleEndian(unsigned char* out, uint32_t value)
{
    // Lowest byte first: 0x67452301 becomes 01 23 45 67.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

void ClearText(wchar_t* text)
{
    // Clears all kTextChars characters, so a shorter buffer would be overrun even when no digest
    // follows.
    if (text)
        wmemset(text, L'\0', CMD5::kTextChars);
}

}  // namespace

CMD5::CMD5() { Init(); }

void CMD5::Init()
{
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_bitCount[0] = m_bitCount[1] = 0;
    memset(m_buffer, 0, sizeof(m_buffer));
    memset(m_padding, 0, sizeof(m_padding));
    // MD5 padding is a single 1 bit followed by zeros, so only the first byte is set.
    m_padding[0] = 0x80;
}

void CMD5::Update(const unsigned char* input, size_t length)
{
    if (!input || length == 0)
        return;
    // Bytes already waiting in m_buffer, taken before the count changes: after 100 bytes the count
    // is 800 bits and the index is 36.
    const size_t index = (m_bitCount[0] >> 3) & 0x3F;
    // The halves are joined for the addition so that a carry out of the low one reaches the high
    // one.
    const uint64_t bits =
        ((static_cast<uint64_t>(m_bitCount[1]) << 32) | m_bitCount[0]) + (static_cast<uint64_t>(length) << 3);
    m_bitCount[0] = static_cast<uint32_t>(bits);
    m_bitCount[1] = static_cast<uint32_t>(bits >> 32);

    const size_t partLength = 64 - index;
    size_t used = 0;
    // With 10 bytes waiting and 200 arriving, 54 complete the buffered block, two blocks are
    // hashed straight from the input, and the last 18 are kept for later.
    if (length >= partLength) {
        memcpy(m_buffer + index, input, partLength);
        Transform(m_buffer);
        for (used = partLength; used + 63 < length; used += 64)
            Transform(input + used);
        memcpy(m_buffer, input + used, length - used);
        return;
    }
    memcpy(m_buffer + index, input, length);
}

void CMD5::Final()
{
    unsigned char lengthBytes[8];
    // The length is saved before the padding goes in, because Update counts the padding bytes too.
    EncodeLittleEndian(lengthBytes, m_bitCount[0]);
    EncodeLittleEndian(lengthBytes + 4, m_bitCount[1]);
    const size_t index = (m_bitCount[0] >> 3) & 0x3F;
    // Fills up to 56 bytes modulo 64, leaving 8 for the length: index 3 takes 53 bytes, index 60
    // takes 60 and runs into another block. The largest pad, at index 56, is 64 bytes, exactly the
    // size of m_padding.
    const size_t padLength = (index < 56) ? (56 - index) : (120 - index);
    Update(m_padding, padLength);
    // These 8 bytes complete the last block, so Update transforms it and nothing stays pending.
    // The state is not reset; another digest needs Init first.
    Update(lengthBytes, 8);
}

void CMD5::Transform(const unsigned char block[64])
{
    uint32_t words[16];
    Decode(words, block);
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (unsigned step = 0; step < 64; ++step) {
        unsigned word = 0;
        // Unsigned sums wrap modulo 2^32, as the algorithm requires.
        const uint32_t mixed = RoundFunction(step, b, c, d, word) + a + kSine[step] + words[word];
        a = d;
        d = c;
        c = b;
        // b still holds its old value, which was just copied to c, and the rotated sum is added to
        // it.
        b += RotateLeft(mixed, kShifts[step / 16][step % 4]);
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void CMD5::Decode(uint32_t words[16], const unsigned char block[64])
{
    // Built byte by byte, so the input may have any alignment and the result does not depend on
    // the processor's byte order.
    for (int i = 0; i < 16; ++i) {
        const unsigned char* p = block + 4 * i;
        words[i] = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
            (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
}

void CMD5::ToHexString(wchar_t* text) const
{
    if (!text)
        return;
    wchar_t* out = text;
    // Bytes are printed lowest first, so a state word 0x67452301 appears as "01234567".
    for (uint32_t word : m_state) {
        for (int byte = 0; byte < 4; ++byte) {
            const unsigned value = (word >> (8 * byte)) & 0xFF;
            *out++ = kHexDigits[value >> 4];
            *out++ = kHexDigits[value & 0xF];
        }
    }
    *out = L'\0';
}

void CMD5::WriteResult(wchar_t* text, uint64_t* high, uint64_t* low) const
{
    ToHexString(text);
    // The numbers take the words as integers, so their digits are ordered differently from the
    // text: for A = 0x67452301 the upper half of `high` is 67452301.
    if (high)
        *high = (static_cast<uint64_t>(m_state[0]) << 32) | m_state[1];
    if (low)
        *low = (static_cast<uint64_t>(m_state[2]) << 32) | m_state[3];
}

void CMD5::GetBufferMD5(const unsigned char* bytes, size_t length, wchar_t* text, uint64_t* high, uint64_t* low)
{
    ClearText(text);
    if (high)
        *high = 0;
    if (low)
        *low = 0;
    if (!bytes || length == 0)
        return;
    Init();
    Update(bytes, length);
    Final();
    WriteResult(text, high, low);
}

void CMD5::GetFileMD5(const wchar_t* path, wchar_t* text, uint64_t* high, uint64_t* low)
{
    ClearText(text);
    if (high)
        *high = 0;
    if (low)
        *low = 0;
    Init();
    FILE* file = path ? _wfopen(path, L"r+b") : nullptr;
    if (!file) {
        // Saved at once, since the conversion and logging that follow may change errno.
        const int error = errno;
        GLog::InfoLogFmt("CMD5::GetFileMD5: cannot open the file, path=%s, errno=%d", WideToUtf8(path).c_str(), error);
        return;
    }
    unsigned char block[1024];
    size_t got = 0;
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart, and
    // must be asked before the stream is closed.
    while ((got = fread(block, 1, sizeof(block), file)) > 0)
        Update(block, got);
    const bool failed = ferror(file) != 0;
    fclose(file);
    // The outputs are still cleared here, so a digest of part of the file is never handed out.
    if (failed) {
        GLog::ErrorLog("CMD5::GetFileMD5: reading the file failed, no digest");
        return;
    }
    Final();
    WriteResult(text, high, low);
}

std::wstring CMD5::GetFileMD5(const wchar_t* path)
{
    // May start uninitialised: the call below clears it before anything else.
    wchar_t text[kTextChars];
    GetFileMD5(path, text);
    return text;
}

std::wstring GetFileMD5String(const std::wstring& path)
{
    CMD5 md5;
    return md5.GetFileMD5(path.c_str());
}

std::string GetFileMD5StringUtf8(const std::wstring& path) { return WStringToUtf8(GetFileMD5String(path)); }

std::wstring GetStringMD5(const std::string& bytes)
{
    wchar_t text[CMD5::kTextChars];
    CMD5 md5;
    md5.GetBufferMD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text);
    return text;
}

std::string GetStringMD5Utf8(const std::string& bytes) { return WStringToUtf8(GetStringMD5(bytes)); }
