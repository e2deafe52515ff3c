// The WAV/Wave64 reader against sox's own decode of files sox wrote, and
// against damaged headers that must fail cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "sense/tests/core_fixture.h"
#include "sense/core/wav_reader.h"

namespace {

using sense::PcmAudio;
using sense::ReadWavFromMemory;

// Each case is "file:raw:channels:tolerance", where raw holds the samples sox decoded from the
// same file.
TEST(WavReader, DecodesEverySoxFormatLikeSox)
{
    const auto cases = sensetest::SplitList(sensetest::Value("CASES"));
    ASSERT_FALSE(cases.empty()) << "fixture step did not run";
    for (const std::string& item : cases) {
        const auto parts = sensetest::SplitList(item, ':');
        ASSERT_EQ(parts.size(), 4u);
        SCOPED_TRACE(parts[0]);
        const auto file = sensetest::ReadBytes(sensetest::FixturePath(parts[0]));
        const auto raw = sensetest::ReadBytes(sensetest::FixturePath(parts[1]));
        // Largest difference allowed for a sample, in 16-bit units; 0 demands an exact match.
        const int tolerance = std::atoi(parts[3].c_str());
        PcmAudio audio;
        std::string error;
        ASSERT_TRUE(ReadWavFromMemory(file.data(), file.size(), audio, &error)) << error;
        EXPECT_EQ(audio.channels, static_cast<unsigned>(std::atoi(parts[2].c_str())));
        EXPECT_EQ(audio.sampleRate, 22050u);
        // Two raw bytes per sample, counted over all channels. This has to stop the test on
        // failure, because the loop below indexes raw by the number of decoded samples.
        ASSERT_EQ(audio.samples.size() * 2, raw.size());
        int worst = 0;
        size_t worstAt = 0;
        for (size_t i = 0; i < audio.samples.size(); ++i) {
            // The bytes are little-endian, and the cast restores the sign: FF FF is 65535 and
            // becomes -1.
            const int expected = static_cast<int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
            const int diff = std::abs(expected - audio.samples[i]);
            if (diff > worst) {
                worst = diff;
                worstAt = i;
            }
        }
        // Checking the worst sample once gives a single message with its position instead of one
        // failure per sample.
        EXPECT_LE(worst, tolerance) << "at sample " << worstAt;
    }
}

// Overwrites four bytes in little-endian order without a range check, so at + 4 must not exceed
// the size. In the layout of MakeWav, offset 4 is the RIFF size, 16 the format chunk size and 40
// the data size.
void Put32(std::vector<uint8_t>& w, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        w[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A canonical RIFF file with one "fmt " chunk of 16 (or 18 with extension
// size) bytes and one "data" chunk; tests then damage fields.
std::vector<uint8_t> MakeWav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits,
                             const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> w;
    auto put = [&w](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            w.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto tag4 = [&w](const char* s) { w.insert(w.end(), s, s + 4); };
    tag4("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36, plus the data.
    put(36 + data.size(), 4);
    tag4("WAVE");
    tag4("fmt ");
    put(16, 4);
    put(tag, 2);
    put(channels, 2);
    put(rate, 4);
    // Multiplied in 64 bits; put then writes the low four bytes.
    put(static_cast<uint64_t>(rate) * blockAlign, 4);
    put(blockAlign, 2);
    put(bits, 2);
    tag4("data");
    put(data.size(), 4);
    w.insert(w.end(), data.begin(), data.end());
    return w;
}

// Builds a mono 16-bit Wave64 file with chunk sizes chosen by the caller. Wave64 sizes include the
// chunk's own 24-byte header (a 16-byte GUID and an 8-byte size), so consistent values are 24 + 16
// = 40 for the format and 24 + 4 = 28 for the data.
std::vector<uint8_t> MakeWave64(uint64_t fmtChunkSize, uint64_t dataChunkSize)
{
    static const uint8_t riff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                     0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    static const uint8_t suffix[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    std::vector<uint8_t> w(riff, riff + 16);
    auto put = [&w](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            w.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // These chunk GUIDs differ in their first four bytes and share the other twelve; the one that
    // opens the file has a different tail.
    auto guid = [&](const char* s) {
        w.insert(w.end(), s, s + 4);
        w.insert(w.end(), suffix, suffix + 12);
    };
    // The overall size is far beyond the real length. The reader must still accept the file, as
    // the Wave64 case of DataSizePastTheEndReadsWhatIsThere shows.
    put(0xFFFFFFFFFFFFFFF0ull, 8);
    guid("wave");
    guid("fmt ");
    put(fmtChunkSize, 8);
    put(1, 2), put(1, 2), put(8000, 4), put(16000, 4), put(2, 2), put(16, 2);
    guid("data");
    put(dataChunkSize, 8);
    // Written as 00 01 00 01, which is two samples of 0x100.
    put(0x01000100, 4);
    return w;
}

// A mono MS ADPCM file of one block with the default coefficients.
std::vector<uint8_t> MakeMsAdpcm(const std::vector<uint8_t>& block)
{
    std::vector<uint8_t> w = MakeWav(2, 1, 8000, static_cast<uint16_t>(block.size()), 4, block);
    // The format extension: cbSize 4, samples per block, no own coefficients.
    const unsigned samples = 2 + 2 * static_cast<unsigned>(block.size() - 7);
    // cbSize counts the four bytes after itself. The sample count follows from the block: its
    // 7-byte header carries two samples and each further byte holds two 4-bit codes, so 200 bytes
    // give 2 + 2 x 193 = 388. The block must have at least 7 bytes, or the unsigned subtraction
    // wraps.
    const std::vector<uint8_t> ext = {4, 0, static_cast<uint8_t>(samples), static_cast<uint8_t>(samples >> 8), 0, 0};
    Put32(w, 16, static_cast<uint32_t>(16 + ext.size()));
    // 36 is the end of the 16-byte format chunk (12 + 8 + 16), so the extension lands between it
    // and the data chunk. The format size at offset 16 was raised to 22 to cover it.
    w.insert(w.begin() + 36, ext.begin(), ext.end());
    // This has to follow the insertion, because it uses the final length.
    Put32(w, 4, static_cast<uint32_t>(w.size() - 8));
    return w;
}

TEST(WavReader, HostileHeadersFailCleanly)
{
    const std::vector<uint8_t> four(4, 0x10);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    // Most rows change one thing in an otherwise plausible file, so a failure points at one check.
    // The two Wave64 rows aim at size arithmetic: 3 minus the 24-byte header would wrap below
    // zero, and a size of 2^64 - 8 would wrap when added to an offset.
    std::vector<Case> cases = {
        {"empty", {}},
        {"riff without wave", {'R', 'I', 'F', 'F', 4, 0, 0, 0}},
        {"zero channels", MakeWav(1, 0, 8000, 2, 16, four)},
        {"too many channels", MakeWav(1, 1000, 8000, 2000, 16, four)},
        {"zero rate", MakeWav(1, 1, 0, 2, 16, four)},
        {"block align 0", MakeWav(1, 1, 8000, 0, 16, four)},
        {"block align not a multiple of the channels", MakeWav(1, 2, 8000, 3, 8, four)},
        {"PCM wider than 8 bytes", MakeWav(1, 1, 8000, 9, 72, four)},
        {"float of 3 bytes", MakeWav(3, 1, 8000, 3, 24, four)},
        {"unknown format tag", MakeWav(0x55, 1, 8000, 2, 16, four)},
        {"MS ADPCM without extension", MakeWav(2, 1, 8000, 256, 4, four)},
        {"Wave64 chunk size below its header", MakeWave64(3, 28)},
        {"Wave64 format size near 2^64", MakeWave64(0xFFFFFFFFFFFFFFF8ull, 28)},
    };
    // A format chunk whose size runs past the end of the file.
    auto fmtPastEnd = MakeWav(1, 1, 8000, 2, 16, four);
    Put32(fmtPastEnd, 16, 0x7FFFFFF0);
    cases.push_back({"format chunk past the end", fmtPastEnd});
    // No data chunk at all.
    auto noData = MakeWav(1, 1, 8000, 2, 16, {});
    // MakeWav writes a data header even for empty data. Cutting at 36 leaves just the RIFF header
    // and the format chunk.
    noData.resize(36);
    cases.push_back({"no data chunk", noData});
    // MS ADPCM whose block names a predictor beyond the coefficient table.
    std::vector<uint8_t> block(16, 0);
    // The file brings no coefficients of its own, and the default set has seven entries, 0 to 6,
    // so 9 is out of range. The block is otherwise long enough to decode.
    block[0] = 9;
    cases.push_back({"MS ADPCM predictor out of range", MakeMsAdpcm(block)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcmAudio audio;
        std::string error;
        EXPECT_FALSE(ReadWavFromMemory(c.file.data(), c.file.size(), audio, &error));
        // A rejected file must give a reason and leave no samples behind, so callers cannot pick
        // up half a decode.
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(audio.samples.empty());
    }
}

TEST(WavReader, DataSizePastTheEndReadsWhatIsThere)
{
    // A recorder that never finished its header: data size 0xFFFFFFFF.
    auto w = MakeWav(1, 1, 8000, 2, 16, {1, 0, 2, 0, 3});
    // The five data bytes hold two whole samples; the odd byte at the end is dropped.
    Put32(w, 40, 0xFFFFFFFF);
    PcmAudio audio;
    ASSERT_TRUE(ReadWavFromMemory(w.data(), w.size(), audio));
    EXPECT_EQ(audio.samples, (std::vector<int16_t>{1, 2}));
    // The same in Wave64, with a data size near 2^64.
    auto w64 = MakeWave64(24 + 16, 0xFFFFFFFFFFFFFFFFull);
    // audio still holds {1, 2} here, so the comparison also shows that a second read replaces the
    // samples instead of appending to them.
    ASSERT_TRUE(ReadWavFromMemory(w64.data(), w64.size(), audio));
    EXPECT_EQ(audio.samples, (std::vector<int16_t>{0x100, 0x100}));
}

TEST(WavReader, MsAdpcmStepStaysBoundedOnHostileBlocks)
{
    // Found by the fuzzer: a large initial step and codes that keep growing it
    // overflowed the step's int. Now it saturates; the native UBSan build
    // fails on any overflow.
    std::vector<uint8_t> block(200, 0x77);
    block[0] = 0;  // predictor
    block[1] = 0xFF, block[2] = 0x7F;  // step 32767
    // Both starting samples are 0. Each 0x77 byte then holds two codes of 7, the largest positive
    // code, which pushes the signal up and enlarges the step each time.
    block[3] = block[4] = block[5] = block[6] = 0;
    auto w = MakeMsAdpcm(block);
    PcmAudio audio;
    ASSERT_TRUE(ReadWavFromMemory(w.data(), w.size(), audio));
    ASSERT_EQ(audio.samples.size(), 2 + 2 * (200 - 7u));
    // The output is clamped to 16 bits, so after this long climb the last sample sits at the upper
    // limit.
    EXPECT_EQ(audio.samples.back(), 32767);
}

TEST(WavReader, FloatLimitsAndNotANumber)
{
    // By the formula below, 1.0 gives 65535 - 32768 = 32767 and -1.0 gives -32768. Values outside
    // that range, infinity included, are clamped to the nearer limit.
    const float values[] = {1.0f,
                            -1.0f,
                            2.5f,
                            -7.0f,
                            0.0f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    // 0.0 lands on -1: (0 + 1) x 32767.5 truncates to 32767. NaN is silence.
    const int16_t expected[] = {32767, -32768, 32767, -32768, -1, 0, 32767};
    std::vector<uint8_t> data(sizeof(values));
    // Copies the floats in the host's byte order, which matches the file format on a little-endian
    // machine.
    std::memcpy(data.data(), values, sizeof(values));
    auto w = MakeWav(3, 1, 8000, 4, 32, data);
    PcmAudio audio;
    ASSERT_TRUE(ReadWavFromMemory(w.data(), w.size(), audio));
    EXPECT_EQ(audio.samples, std::vector<int16_t>(expected, expected + 7));
}

TEST(WavReader, PcmWidthsUseTheUpperSixteenBits)
{
    // width is in bytes. One-byte PCM is unsigned around 0x80, so 0xFF gives (255 - 128) x 256 =
    // 32512. Wider samples keep their two highest bytes, which come last in the file, and drop the
    // rest without rounding: FF 34 12 stays 0x1234.
    struct Case {
        uint16_t width;
        std::vector<uint8_t> bytes;
        int16_t expected;
    };
    const Case cases[] = {
        {1, {0x00}, -32768},
        {1, {0xFF}, 32512},
        {3, {0xFF, 0x34, 0x12}, 0x1234},
        {4, {0xFF, 0xFF, 0x00, 0x80}, -32768},
        {6, {0, 0, 0, 0, 0xCD, 0xAB}, static_cast<int16_t>(0xABCD)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // With one channel the block align equals the sample width, so the bytes of each row form
        // exactly one frame.
        auto w = MakeWav(1, 1, 8000, c.width, static_cast<uint16_t>(8 * c.width), c.bytes);
        PcmAudio audio;
        ASSERT_TRUE(ReadWavFromMemory(w.data(), w.size(), audio));
        ASSERT_EQ(audio.samples.size(), 1u);
        EXPECT_EQ(audio.samples[0], c.expected);
    }
}

}  // namespace
