/*
 * Decodes a WAV file held in memory into interleaved 16-bit samples, or gives a view of them when
 * they are stored that way already. FindChunks recognises the container and starts WalkRiff or
 * WalkWave64; both hand chunks to TakeChunk, which records the parsed format and the place of the
 * data. ReadWavFromMemory then picks a decoder by format tag, while FindWavPcm16Data copies
 * nothing. Decoding starts after the walk, so format and data may come in either order. The
 * recorded data pointer refers to the caller's buffer.
 */
#include "sense/core/wav_reader.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace sense {
namespace {

enum : uint16_t {
    kTagPcm = 0x0001,
    kTagMsAdpcm = 0x0002,
    kTagFloat = 0x0003,
    kTagALaw = 0x0006,
    kTagMuLaw = 0x0007,
    kTagImaAdpcm = 0x0011,
    kTagExtensible = 0xFFFE,
};

// Wave64 identifiers: the chunk's four characters followed by this suffix; the
// file's own "riff" identifier has a different one.
const uint8_t kW64Suffix[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const uint8_t kW64Riff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                              0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
// The sub-format GUIDs of the extensible format: the format tag, then this.
const uint8_t kSubFormatSuffix[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is widened before its shift, because 0x80 << 24 does not fit a signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint64_t Le64(const uint8_t* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

// blockAlign is the size of one frame for plain formats, but of a whole compressed block for
// ADPCM. samplesPerBlock 0 lets the decoders derive the count from the block size.
struct Format {
    uint16_t tag = 0;
    unsigned channels = 0;
    uint32_t rate = 0;
    unsigned blockAlign = 0;
    unsigned bits = 0;
    unsigned samplesPerBlock = 0;  // ADPCM only
    std::vector<int16_t> coef1, coef2;  // MS ADPCM only
};

// `data` is borrowed from the input buffer, and dataSize is already cut to the bytes that are
// present.
struct Chunks {
    bool haveFormat = false;
    Format format;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    bool haveData = false;
};

// Returns false so that a caller can report and leave in one statement; a null `error` drops the
// reason.
bool Fail(std::string* error, const char* reason)
{
    if (error)
        *error = reason;
    return false;
}

bool ParseFormat(const uint8_t* p, size_t size, Format& f, std::string* error)
{
    if (size < 16)
        return Fail(error, "format chunk too short");
    f.tag = Le16(p);
    f.channels = Le16(p + 2);
    f.rate = Le32(p + 4);
    f.blockAlign = Le16(p + 12);
    f.bits = Le16(p + 14);
    const uint8_t* extra = nullptr;
    size_t extraSize = 0;
    // A chunk of 16 or 17 bytes has no room for the extension length, so the extension counts as
    // empty. From 18 on, `size - 18` below cannot wrap.
    if (size >= 18) {
        extraSize = Le16(p + 16);
        if (extraSize > size - 18)
            return Fail(error, "format extension past the chunk");
        extra = p + 18;
    }
    if (f.tag == kTagExtensible) {
        if (extraSize < 22)
            return Fail(error, "extensible format too short");
        if (std::memcmp(extra + 8, kSubFormatSuffix, sizeof(kSubFormatSuffix)) != 0)
            return Fail(error, "unknown sub-format");
        // The real format tag replaces the extensible one, so the checks and decoders after this
        // work as for an ordinary file. It sits at offset 6, behind the valid bits (2 bytes) and
        // the channel mask (4).
        f.tag = Le16(extra + 6);
        extra += 22;
        extraSize -= 22;
    }
    if (f.channels == 0 || f.channels > kMaxWavChannels)
        return Fail(error, "bad channel count");
    if (f.rate == 0 || f.rate > kMaxWavSampleRate)
        return Fail(error, "bad sample rate");
    if (f.blockAlign == 0)
        return Fail(error, "block align is 0");
    if (f.tag == kTagMsAdpcm || f.tag == kTagImaAdpcm) {
        if (extraSize < 2)
            return Fail(error, "ADPCM format without samples per block");
        f.samplesPerBlock = Le16(extra);
    }
    if (f.tag == kTagMsAdpcm) {
        static const int16_t kDefault1[7] = {256, 512, 0, 192, 240, 460, 392};
        static const int16_t kDefault2[7] = {0, -256, 0, 64, 0, -208, -232};
        unsigned count = extraSize >= 4 ? Le16(extra + 2) : 0;
        // The coefficient pairs take 4 bytes each after two 2-byte fields, so 7 pairs need 32
        // bytes of extension. An absent or cut-off table falls back to the standard seven pairs.
        // Values are in 1/256 units, matching the >> 8 in DecodeMsAdpcm.
        if (count == 0 || extraSize < 4 + 4 * static_cast<size_t>(count)) {
            f.coef1.assign(kDefault1, kDefault1 + 7);
            f.coef2.assign(kDefault2, kDefault2 + 7);
        } else {
            for (unsigned i = 0; i < count; ++i) {
                f.coef1.push_back(static_cast<int16_t>(Le16(extra + 4 + 4 * i)));
                f.coef2.push_back(static_cast<int16_t>(Le16(extra + 6 + 4 * i)));
            }
        }
    }
    return true;
}

// Handles one chunk found by either container; `id` is its four characters.
bool TakeChunk(const char* id, const uint8_t* body, size_t size, bool truncated, Chunks& c, std::string* error)
{
    if (std::memcmp(id, "fmt ", 4) == 0) {
        // Unlike sample data, a format chunk is not usable in part.
        if (truncated)
            return Fail(error, "format chunk past the end");
        if (!ParseFormat(body, size, c.format, error))
            return false;
        c.haveFormat = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
        // A data chunk whose size runs past the end (a recording whose header was
        // never finished) is read as far as the file goes.
        if (!c.haveData) {
            // The first data chunk wins; later ones are passed over.
            c.data = body;
            c.dataSize = size;
            c.haveData = true;
        }
    } else if (std::memcmp(id, "fact", 4) == 0) {
        // The frame count of a compressed file. Its last block is decoded
        // whole, as sox does, so the count is not needed.
    }
    // "smpl" (loop points) and every other chunk carry nothing we use.
    return true;
}

bool WalkRiff(const uint8_t* data, size_t size, Chunks& c, std::string* error)
{
    // Chunks start after "RIFF", the 4-byte file size and "WAVE"; the file size itself is not
    // consulted. FindChunks guarantees 12 bytes and pos stays at or below size, so `size - pos`
    // cannot wrap.
    size_t pos = 12;
    while (size - pos >= 8) {
        const char* id = reinterpret_cast<const char*>(data + pos);
        uint64_t chunkSize = Le32(data + pos + 4);
        pos += 8;
        size_t left = size - pos;
        bool truncated = chunkSize > left;
        size_t take = truncated ? left : static_cast<size_t>(chunkSize);
        if (!TakeChunk(id, data + pos, take, truncated, c, error))
            return false;
        if (truncated)
            break;
        pos += take;
        // Chunks are aligned to two bytes and the padding is not part of their size: a 5-byte body
        // advances 6. A missing pad byte at the end of the file is accepted.
        if ((chunkSize & 1) && pos < size)
            ++pos;
    }
    return true;
}

bool WalkWave64(const uint8_t* data, size_t size, Chunks& c, std::string* error)
{
    // The file header is a 16-byte identifier, an 8-byte size and another 16-byte identifier.
    size_t pos = 40;
    while (size - pos >= 24) {
        const uint8_t* guid = data + pos;
        uint64_t chunkSize = Le64(data + pos + 16);
        // A Wave64 size includes the 24-byte chunk header; a smaller value would wrap the
        // subtraction below to a huge body.
        if (chunkSize < 24)
            return Fail(error, "Wave64 chunk size below its header");
        pos += 24;
        uint64_t bodySize = chunkSize - 24;
        size_t left = size - pos;
        bool truncated = bodySize > left;
        size_t take = truncated ? left : static_cast<size_t>(bodySize);
        // A chunk with a foreign suffix is not looked at, but its size still moves the walk on.
        if (std::memcmp(guid + 4, kW64Suffix, sizeof(kW64Suffix)) == 0) {
            if (!TakeChunk(reinterpret_cast<const char*>(guid), data + pos, take, truncated, c, error))
                return false;
        }
        if (truncated)
            break;
        pos += take;
        // Chunks are aligned to 8 bytes. The header is 24 bytes, so the body alone decides: 13
        // bytes need 3 of padding, 16 need none.
        size_t pad = (8 - (take & 7)) & 7;
        // Padding cut off by the end of the file ends the walk without an error, keeping what was
        // found.
        if (pad > size - pos)
            break;
        pos += pad;
    }
    return true;
}

int16_t ALawToLinear(uint8_t a)
{
    // A-law bytes are stored with every other bit inverted. 0xD5 becomes 0x80, which is segment 0
    // with the sign bit set, and gives 8; in A-law a set sign bit means positive.
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    int seg = (a & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else if (seg == 1)
        t += 0x108;
    else
        t = (t + 0x108) << (seg - 1);
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

int16_t MuLawToLinear(uint8_t u)
{
    // Mu-law bytes are stored inverted, and the bias 0x84 added here is taken off again after the
    // shift. 0x00 becomes 0xFF: 252 << 7 = 32256, so the result is -32124. 0xFF gives 0.
    u = static_cast<uint8_t>(~u);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

int16_t FloatToSample(double x)
{
    // NaN would pass both range checks below and reach the cast, which is undefined for it.
    if (std::isnan(x))
        return 0;
    if (x > 1.0)
        x = 1.0;
    if (x < -1.0)
        x = -1.0;
    // Spreads -1..1 over 0..65535 before moving it down: 1.0 gives 32767, -1.0 gives -32768 and
    // 0.5 gives 16383.
    return static_cast<int16_t>(static_cast<int32_t>((x + 1.0) * 32767.5) - 32768);
}

bool DecodePlain(const Format& f, const uint8_t* p, size_t size, std::vector<int16_t>& out, std::string* error)
{
    // The bytes per sample come from the block align, not from the bit count, so 24-bit samples
    // stored in 4 bytes are stepped over correctly.
    unsigned width = f.blockAlign / f.channels;
    if (width == 0 || width * f.channels != f.blockAlign)
        return Fail(error, "block align does not match the channels");
    if (f.tag == kTagPcm && width > 8)
        return Fail(error, "unsupported PCM sample size");
    if (f.tag == kTagFloat && width != 4 && width != 8)
        return Fail(error, "unsupported float sample size");
    if ((f.tag == kTagALaw || f.tag == kTagMuLaw) && width != 1)
        return Fail(error, "G.711 samples must be one byte");
    // An incomplete last frame is dropped: 10 bytes with a block align of 4 give 2 frames.
    size_t frames = size / f.blockAlign;
    size_t count = frames * f.channels;
    out.resize(count);
    if (f.tag == kTagPcm && width == 2) {
        // The common case: on a little-endian machine the bytes already are
        // the samples.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (count > 0)
            std::memcpy(out.data(), p, count * 2);
#else
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<int16_t>(Le16(p + 2 * i));
#endif
        return true;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* s = p + i * width;
        int16_t v = 0;
        if (f.tag == kTagPcm) {
            // One-byte PCM is unsigned around 128, so 0 gives -32768 and 255 gives 32512. Wider
            // samples keep their top two bytes, which come last: 56 34 12 (hex) gives 0x1234.
            v = width == 1 ? static_cast<int16_t>((s[0] - 128) * 256) : static_cast<int16_t>(Le16(s + width - 2));
        } else if (f.tag == kTagFloat) {
            if (width == 4) {
                uint32_t bits = Le32(s);
                float x;
                std::memcpy(&x, &bits, 4);
                v = FloatToSample(x);
            } else {
                uint64_t bits = Le64(s);
                double x;
                std::memcpy(&x, &bits, 8);
                v = FloatToSample(x);
            }
        } else if (f.tag == kTagALaw) {
            v = ALawToLinear(s[0]);
        } else {
            v = MuLawToLinear(s[0]);
        }
        out[i] = v;
    }
    return true;
}

int16_t Clamp16(int v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

bool DecodeMsAdpcm(const Format& f, const uint8_t* p, size_t size, std::vector<int16_t>& out, std::string* error)
{
    // Step factors in 1/256 units, indexed by the unsigned code: small codes shrink the step to
    // about 0.9, code 8 (meaning -8) triples it.
    static const int kAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
    const unsigned ch = f.channels;
    // The block header holds 7 bytes per channel: a predictor number, the first step and two start
    // samples.
    if (f.blockAlign < 7 * ch)
        return Fail(error, "MS ADPCM block smaller than its header");
    for (size_t off = 0; off < size; off += f.blockAlign) {
        size_t blockSize = size - off < f.blockAlign ? size - off : f.blockAlign;
        // A last block too short for its header ends decoding, and the blocks before it are kept.
        if (blockSize < 7 * ch)
            break;
        const uint8_t* b = p + off;
        // Two samples come from the header and one from each following nibble. A mono block of 256
        // bytes holds 2 + 249 * 2 = 500, a stereo one 244.
        size_t maxSamples = 2 + (blockSize - 7 * ch) * 2 / ch;
        // The format's count can lower the number but not raise it, which keeps the nibble reads
        // inside the block.
        size_t samples =
            f.samplesPerBlock ? (f.samplesPerBlock < maxSamples ? f.samplesPerBlock : maxSamples) : maxSamples;
        if (samples < 2)
            samples = 2;
        std::vector<int> c1(ch), c2(ch), s1(ch), s2(ch);
        // A hostile block can make the step grow without limit; capped well
        // above anything a real encoder reaches (it never exceeds 16 bits).
        std::vector<int64_t> delta(ch);
        const int64_t kMaxDelta = 1 << 24;
        for (unsigned c = 0; c < ch; ++c) {
            unsigned predictor = b[c];
            if (predictor >= f.coef1.size())
                return Fail(error, "MS ADPCM predictor out of range");
            c1[c] = f.coef1[predictor];
            c2[c] = f.coef2[predictor];
            // The header is grouped by field, not by channel: the predictors of all channels, then
            // the steps, then the newer samples, then the older ones.
            delta[c] = static_cast<int16_t>(Le16(b + ch + 2 * c));
            s1[c] = static_cast<int16_t>(Le16(b + 3 * ch + 2 * c));
            s2[c] = static_cast<int16_t>(Le16(b + 5 * ch + 2 * c));
        }
        size_t base = out.size();
        out.resize(base + samples * ch);
        for (unsigned c = 0; c < ch; ++c) {
            // s2 is the older start sample, so it is written before s1.
            out[base + c] = static_cast<int16_t>(s2[c]);
            out[base + ch + c] = static_cast<int16_t>(s1[c]);
        }
        const uint8_t* nib = b + 7 * ch;
        for (size_t i = 2 * ch; i < samples * ch; ++i) {
            size_t k = i - 2 * ch;
            unsigned c = static_cast<unsigned>(i % ch);
            // The high nibble comes first and channels alternate nibble by nibble; in stereo the
            // high one belongs to channel 0 and the low one to channel 1.
            int code = (k & 1) ? (nib[k / 2] & 0x0F) : (nib[k / 2] >> 4);
            int signedCode = code >= 8 ? code - 16 : code;
            // Extrapolates from the last two samples. Coefficients 512 and -256 with samples 100
            // and 90 give (51200 - 23040) >> 8 = 110.
            int predicted = (s1[c] * c1[c] + s2[c] * c2[c]) >> 8;
            int64_t unclamped = predicted + signedCode * delta[c];
            int v = Clamp16(static_cast<int>(unclamped > 32767 ? 32767 : (unclamped < -32768 ? -32768 : unclamped)));
            s2[c] = s1[c];
            s1[c] = v;
            out[base + i] = static_cast<int16_t>(v);
            // The step changes after it was used, for the channel's next sample: code 4 turns 100
            // into 307 * 100 >> 8 = 119. The floor of 16 keeps it from shrinking to 0, where codes
            // would have no effect.
            delta[c] = (kAdapt[code] * delta[c]) >> 8;
            if (delta[c] < 16)
                delta[c] = 16;
            if (delta[c] > kMaxDelta)
                delta[c] = kMaxDelta;
        }
    }
    return true;
}

bool DecodeImaAdpcm(const Format& f, const uint8_t* p, size_t size, std::vector<int16_t>& out, std::string* error)
{
    static const int kSteps[89] = {
        7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
        31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
        130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
        544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
        2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
        9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    // Indexed by the code without its sign bit: small differences lower the step index by one,
    // large ones raise it by up to 8.
    static const int kIndexShift[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    const unsigned ch = f.channels;
    if (f.blockAlign < 4 * ch)
        return Fail(error, "IMA ADPCM block smaller than its header");
    for (size_t off = 0; off < size; off += f.blockAlign) {
        size_t blockSize = size - off < f.blockAlign ? size - off : f.blockAlign;
        if (blockSize < 4 * ch)
            break;
        const uint8_t* b = p + off;
        // Data comes in groups of 4 bytes (8 samples) per channel.
        size_t groups = (blockSize - 4 * ch) / (4 * ch);
        // The header carries the first sample. A mono block of 256 bytes has 63 groups, so 505
        // samples; bytes that do not fill a group are ignored.
        size_t samples = 1 + groups * 8;
        if (f.samplesPerBlock && f.samplesPerBlock < samples)
            samples = f.samplesPerBlock;
        size_t base = out.size();
        out.resize(base + samples * ch);
        for (unsigned c = 0; c < ch; ++c) {
            int predictor = static_cast<int16_t>(Le16(b + 4 * c));
            int index = b[4 * c + 2];
            // The index comes straight from the file, and the step table ends at 88.
            if (index > 88)
                index = 88;
            out[base + c] = static_cast<int16_t>(predictor);
            for (size_t n = 1; n < samples; ++n) {
                size_t k = n - 1;  // nibble number within this channel
                // Groups of the channels take turns after the headers: in stereo, nibble 8 of
                // channel 1 lies at 8 + 8 + 4 = byte 20 of the block.
                const uint8_t* group = b + 4 * ch + (k / 8) * 4 * ch + 4 * c;
                uint8_t byte = group[(k % 8) / 2];
                // The low nibble comes first here, the reverse of MS ADPCM.
                int code = (k & 1) ? (byte >> 4) : (byte & 0x0F);
                int step = kSteps[index];
                // Adds up parts of the step by the code's bits, each truncated on its own as the
                // format expects. Step 7 with code 7 gives 0 + 7 + 3 + 1 = 11. Replacing this with
                // one multiplication would round differently, and the error would carry into later
                // samples.
                int diff = step >> 3;
                if (code & 4)
                    diff += step;
                if (code & 2)
                    diff += step >> 1;
                if (code & 1)
                    diff += step >> 2;
                predictor = Clamp16((code & 8) ? predictor - diff : predictor + diff);
                index += kIndexShift[code & 7];
                index = index < 0 ? 0 : (index > 88 ? 88 : index);
                out[base + n * ch + c] = static_cast<int16_t>(predictor);
            }
        }
    }
    return true;
}

// Walks the file's chunks; true with a format and a data chunk.
bool FindChunks(const uint8_t* data, size_t size, Chunks& chunks, std::string* error)
{
    bool ok;
    // The length is tested before the bytes are compared, and it also covers the offset at which
    // the chosen walker starts.
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0) {
        ok = WalkRiff(data, size, chunks, error);
    } else if (size >= 40 && std::memcmp(data, kW64Riff, 16) == 0 && std::memcmp(data + 24, "wave", 4) == 0 &&
               std::memcmp(data + 28, kW64Suffix, sizeof(kW64Suffix)) == 0) {
        ok = WalkWave64(data, size, chunks, error);
    } else {
        return Fail(error, "not a RIFF/WAVE or Wave64 file");
    }
    if (!ok)
        return false;
    if (!chunks.haveFormat)
        return Fail(error, "no format chunk");
    if (!chunks.haveData)
        return Fail(error, "no data chunk");
    return true;
}

}  // namespace

bool FindWavPcm16Data(const uint8_t* data, size_t size, Pcm16View& view)
{
    // Reset first, so a false return leaves an empty view. False also covers intact files in other
    // formats, which ReadWavFromMemory may still decode.
    view = Pcm16View();
    Chunks chunks;
    if (!FindChunks(data, size, chunks, nullptr))
        return false;
    const Format& f = chunks.format;
    // The samples DecodePlain would copy one to one: PCM, two bytes each.
    if (f.tag != kTagPcm || f.channels == 0 || f.blockAlign != 2 * f.channels)
        return false;
    view.channels = f.channels;
    view.sampleRate = f.rate;
    // Points into the caller's buffer, which must outlive the view. The bytes are in file order
    // and need not be aligned for int16_t.
    view.samples = chunks.data;
    view.frames = chunks.dataSize / f.blockAlign;
    return true;
}

bool ReadWavFromMemory(const uint8_t* data, size_t size, PcmAudio& audio, std::string* error)
{
    audio = PcmAudio();
    Chunks chunks;
    bool ok = FindChunks(data, size, chunks, error);
    if (!ok)
        return false;
    const Format& f = chunks.format;
    // Decoded into a local vector because an ADPCM decoder can fail after some blocks; `audio`
    // then stays empty instead of holding a part.
    std::vector<int16_t> samples;
    switch (f.tag) {
    case kTagPcm:
    case kTagFloat:
    case kTagALaw:
    case kTagMuLaw:
        ok = DecodePlain(f, chunks.data, chunks.dataSize, samples, error);
        break;
    case kTagMsAdpcm:
        ok = DecodeMsAdpcm(f, chunks.data, chunks.dataSize, samples, error);
        break;
    case kTagImaAdpcm:
        ok = DecodeImaAdpcm(f, chunks.data, chunks.dataSize, samples, error);
        break;
    default:
        return Fail(error, "unsupported sample format");
    }
    if (!ok)
        return false;
    audio.channels = f.channels;
    audio.sampleRate = f.rate;
    audio.samples.swap(samples);
    return true;
}

}  // namespace sense
