// The resampler and the 16-bit WAV writer against a Python model of the 32.32
// fixed-point algorithm (byte for byte), on sox signals and espeak-ng speech.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sense/tests/core_fixture.h"
#include "sense/core/wav_reader.h"
#include "sense/core/wav_resampler.h"

namespace {

using sense::PcmAudio;

PcmAudio ReadFixtureWav(const std::string& name)
{
    const auto bytes = sensetest::ReadBytes(sensetest::FixturePath(name));
    PcmAudio audio;
    std::string error;
    EXPECT_TRUE(sense::ReadWavFromMemory(bytes.data(), bytes.size(), audio, &error)) << name << ": " << error;
    return audio;
}

TEST(Resampler, MatchesTheFixedPointModelByteForByte)
{
    const auto cases = sensetest::SplitList(sensetest::Value("CASES"));
    ASSERT_EQ(cases.size(), 4u) << "fixture step did not run";
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        PcmAudio in = ReadFixtureWav(name + ".wav");
        PcmAudio out;
        ASSERT_TRUE(sense::ResampleLinear(in, 16000, out));
        std::vector<uint8_t> file;
        ASSERT_TRUE(sense::BuildWav16File(out, file));
        const auto expected = sensetest::ReadBytes(sensetest::FixturePath(name + ".expected.wav"));
        ASSERT_EQ(file.size(), expected.size());
        EXPECT_TRUE(file == expected);

        // The streaming path over the file's own bytes (what ResampleWavFile
        // uses for 16-bit PCM) writes the same file; the speech case spans
        // more than one block.
        const auto source = sensetest::ReadBytes(sensetest::FixturePath(name + ".wav"));
        sense::Pcm16View view;
        ASSERT_TRUE(sense::FindWavPcm16Data(source.data(), source.size(), view));
        uint64_t count = 0;
        ASSERT_TRUE(sense::ResampledSampleCount(view.channels, view.sampleRate, view.frames, 16000, count));
        uint8_t header[sense::kWav16HeaderBytes];
        ASSERT_TRUE(sense::BuildWav16Header(view.channels, 16000, count, header));
        std::vector<uint8_t> streamed(header, header + sizeof(header));
        ASSERT_TRUE(sense::ResampleLinearPcm16(view, 16000, [&streamed](const int16_t* samples, size_t n) {
            for (size_t i = 0; i < n; ++i) {
                streamed.push_back(static_cast<uint8_t>(static_cast<uint16_t>(samples[i])));
                streamed.push_back(static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8));
            }
            return true;
        }));
        EXPECT_TRUE(streamed == expected);
#ifndef _WIN32
        // The host's soxi must read the result as 16 kHz 16-bit with
        // floor(N x 16000 / Rin) frames.
        const std::string path = sensetest::FixturePath(name + ".ours.wav");
        ASSERT_TRUE(sensetest::WriteBytes(path, file));
        auto soxi = [&path](const char* option) {
            unsigned long long value = 0;
            FILE* pipe = popen(("soxi " + std::string(option) + " '" + path + "'").c_str(), "r");
            if (!pipe || std::fscanf(pipe, "%llu", &value) != 1)
                ADD_FAILURE() << "soxi " << option << " gave nothing";
            if (pipe)
                pclose(pipe);
            return value;
        };
        const unsigned long long rate = soxi("-r"), bits = soxi("-b"), frames = soxi("-s"), channels = soxi("-c");
        EXPECT_EQ(rate, 16000u);
        EXPECT_EQ(bits, 16u);
        EXPECT_EQ(channels, in.channels);
        EXPECT_EQ(frames, in.samples.size() / in.channels * 16000 / in.sampleRate);
#endif
    }
}

TEST(Resampler, KnownShapes)
{
    // 44100 mono samples become 16000; 16 kHz input is copied; 8 kHz stereo
    // doubles with every second frame halfway between its neighbours.
    PcmAudio mono = ReadFixtureWav("mono44100.wav");
    PcmAudio out;
    ASSERT_TRUE(sense::ResampleLinear(mono, 16000, out));
    EXPECT_EQ(out.samples.size(), 16000u);

    PcmAudio same = ReadFixtureWav("mono16000.wav");
    ASSERT_TRUE(sense::ResampleLinear(same, 16000, out));
    EXPECT_EQ(out.samples, same.samples);

    PcmAudio stereo = ReadFixtureWav("stereo8000.wav");
    ASSERT_EQ(stereo.channels, 2u);
    ASSERT_TRUE(sense::ResampleLinear(stereo, 16000, out));
    ASSERT_EQ(out.samples.size(), 2 * 16000u);
    for (size_t f = 0; f + 1 < 8000; ++f) {
        for (size_t c = 0; c < 2; ++c) {
            const int a = stereo.samples[2 * f + c], b = stereo.samples[2 * (f + 1) + c];
            ASSERT_EQ(out.samples[2 * (2 * f) + c], a);
            ASSERT_EQ(out.samples[2 * (2 * f + 1) + c], static_cast<int>(a + (b - a) * 0.5)) << f;
        }
    }
}

TEST(Resampler, RoundedStepNeverReadsPastTheLastFrame)
{
    // At 2 Hz the rounded step is 0.088 units too long; after about six
    // million output frames the position would pass the last input frame.
    PcmAudio in;
    in.channels = 1;
    in.sampleRate = 2;
    for (int i = 0; i < 800; ++i)
        in.samples.push_back(static_cast<int16_t>(i));
    PcmAudio out;
    ASSERT_TRUE(sense::ResampleLinear(in, 16000, out));
    ASSERT_EQ(out.samples.size(), 800u * 8000);
    EXPECT_EQ(out.samples.back(), 799);
}

TEST(Resampler, RejectsAudioWithoutRateOrChannels)
{
    PcmAudio in;
    in.samples = {1, 2, 3, 4};
    PcmAudio out;
    in.channels = 0;
    in.sampleRate = 8000;
    EXPECT_FALSE(sense::ResampleLinear(in, 16000, out));
    in.channels = 1;
    in.sampleRate = 0;
    EXPECT_FALSE(sense::ResampleLinear(in, 16000, out));
    // Found by the fuzzer: a 1 Hz header makes every frame 16000 output frames;
    // the output size is bounded instead of exhausting memory (or, on 32-bit,
    // wrapping the buffer size).
    in.sampleRate = 1;
    in.samples.assign(1u << 14, 5);
    EXPECT_FALSE(sense::ResampleLinear(in, 16000, out));
    EXPECT_TRUE(out.samples.empty());
    // Empty audio is a valid, empty file.
    in.sampleRate = 8000;
    in.samples.clear();
    ASSERT_TRUE(sense::ResampleLinear(in, 16000, out));
    std::vector<uint8_t> file;
    ASSERT_TRUE(sense::BuildWav16File(out, file));
    EXPECT_EQ(file.size(), 44u);
}

}  // namespace
