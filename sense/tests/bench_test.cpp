// Benchmarks (label "bench"), each printing both sides and their ratio:
// - ResampleWavFile on a 10-minute 44.1 kHz stereo file beside sox (timed by
//   the fixture step on the host; both the best of three runs);
// - the JPEG writer beside libjpeg-turbo's own benchmark (tjbench, cross-built
//   with the library the writer links and run under Wine in this same test),
//   both compressing the same 1280x720 4:2:0 planes at quality 80 on one
//   thread: tjbench's "Comp from YUV" figure is its compressor fed with planes,
//   and -accuratedct gives it the writer's DCT (TurboJPEG's default is the
//   fast, less accurate one).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/scoped_handle.h"
#include "sense/core/jpeg_writer.h"
#include "sense/sense_files.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_env.h"

namespace {

const int kWidth = 1280;
const int kHeight = 720;
const int kQuality = 80;
const int kJpegRounds = 4;

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A frame with smooth areas, edges and fine texture, like a camera picture.
std::vector<uint8_t> MakeFrame()
{
    std::vector<uint8_t> frame(static_cast<size_t>(sense::I420FrameSize(kWidth, kHeight)));
    uint8_t* y = frame.data();
    uint8_t* u = y + kWidth * kHeight;
    uint8_t* v = u + (kWidth / 2) * (kHeight / 2);
    unsigned noise = 12345;
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth; ++c) {
            noise = noise * 1103515245u + 12345u;
            const int base = (c * 7 + r * 3 + ((c * r) >> 6)) & 255;
            const int edge = ((c / 80 + r / 60) & 1) ? 40 : 0;
            y[r * kWidth + c] =
                static_cast<uint8_t>(std::min(255, base / 2 + edge + static_cast<int>((noise >> 24) & 31)));
        }
    for (int r = 0; r < kHeight / 2; ++r)
        for (int c = 0; c < kWidth / 2; ++c) {
            u[r * (kWidth / 2) + c] = static_cast<uint8_t>(96 + ((c * 3 + r) & 63));
            v[r * (kWidth / 2) + c] = static_cast<uint8_t>(160 - ((c + r * 2) & 63));
        }
    return frame;
}

uint8_t Clamp(double x) { return static_cast<uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x + 0.5)); }

// The frame as an RGB PPM (JFIF's YCbCr to RGB), which tjbench turns back into
// the same planes (to rounding) before it times its compressor.
bool WritePpm(const std::vector<uint8_t>& frame, const std::wstring& path)
{
    const uint8_t* y = frame.data();
    const uint8_t* u = y + kWidth * kHeight;
    const uint8_t* v = u + (kWidth / 2) * (kHeight / 2);
    std::string ppm = "P6 " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " 255\n";
    ppm.reserve(ppm.size() + static_cast<size_t>(kWidth) * kHeight * 3);
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth; ++c) {
            const double Y = y[r * kWidth + c];
            const double Cb = u[(r / 2) * (kWidth / 2) + c / 2] - 128.0;
            const double Cr = v[(r / 2) * (kWidth / 2) + c / 2] - 128.0;
            ppm += static_cast<char>(Clamp(Y + 1.402 * Cr));
            ppm += static_cast<char>(Clamp(Y - 0.344136 * Cb - 0.714136 * Cr));
            ppm += static_cast<char>(Clamp(Y + 1.772 * Cb));
        }
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(ppm.data(), 1, ppm.size(), file) == ppm.size();
    return std::fclose(file) == 0 && ok;
}

// Runs a program and returns its standard output; "" when it did not end in
// time or could not start.
std::string RunProgram(const std::wstring& exe, const std::wstring& args, const std::wstring& folder)
{
    const vanetest::RunResult run = vanetest::RunProgram(exe, args, 300000, folder);
    return run.finished ? run.output : std::string();
}

// The number after `label` and the next ':' in tjbench's output, or 0.
double NumberAfter(const std::string& text, const std::string& label, size_t from = 0)
{
    const size_t at = text.find(label, from);
    if (at == std::string::npos)
        return 0;
    const size_t colon = text.find(':', at + label.size());
    return colon == std::string::npos ? 0 : std::atof(text.c_str() + colon + 1);
}

std::wstring WindowsPath(const std::string& unixPath)
{
    std::wstring path(unixPath.begin(), unixPath.end());
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return L"Z:" + path;
}

TEST(Bench, ResampleWavFileAgainstSox)
{
    const double soxMs = std::atof(vanetest::FixtureValue("SOX_MS").c_str());
    ASSERT_GT(soxMs, 0);
    double oursMs = 0;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(ResampleWavFile(vanetest::FixtureFile("long.wav"), vanetest::FixtureFile("ours_16k.wav"), 16000),
                  ResampleResult::kWritten);
        const double ms = MsSince(start);
        oursMs = run == 0 ? ms : std::min(oursMs, ms);
    }
    std::printf("ResampleWavFile 10 min 44.1 kHz stereo -> 16 kHz: %.0f ms; sox: %.0f ms; ours/sox time ratio %.2f "
                "(best of 3 each)\n",
                oursMs, soxMs, oursMs / soxMs);
}

TEST(Bench, JpegWriterAgainstTjbenchUnderTheSameConditions)
{
    const std::vector<uint8_t> frame = MakeFrame();
    const std::wstring ppm = vanetest::FixtureFile("frame.ppm");
    ASSERT_TRUE(WritePpm(frame, ppm));

    // Rounds that alternate the two sides, each side's best round counted: a
    // shared machine's load then weighs on both alike.
    double tjFps = 0;
    double tjBytes = 0;
    double oursFps = 0;
    std::vector<uint8_t> jpeg;
    for (int round = 0; round < kJpegRounds; ++round) {
        const std::string out = RunProgram(vanetest::FixtureFile("tjbench.exe"),
                                           L"frame.ppm " + std::to_wstring(kQuality) +
                                               L" -subsamp 420 -yuv -accuratedct -benchtime 2 -warmup 0.5 -nowrite",
                                           WindowsPath(vanetest::FixtureDir()));
        const size_t comp = out.find("Comp from YUV");
        const double fps = NumberAfter(out, "Frame rate", comp);
        ASSERT_GT(fps, 0) << "tjbench gave no figure, output: " << out;
        tjFps = std::max(tjFps, fps);
        tjBytes = NumberAfter(out, "Output image size", comp);

        const auto warmup = std::chrono::steady_clock::now();
        while (MsSince(warmup) < 500)
            ASSERT_TRUE(sense::EncodeI420Jpeg(frame.data(), kQuality, kWidth, kHeight, jpeg));
        int frames = 0;
        const auto start = std::chrono::steady_clock::now();
        double elapsedMs = 0;
        while (elapsedMs < 2000) {
            ASSERT_TRUE(sense::EncodeI420Jpeg(frame.data(), kQuality, kWidth, kHeight, jpeg));
            ++frames;
            elapsedMs = MsSince(start);
        }
        oursFps = std::max(oursFps, frames * 1000.0 / elapsedMs);
    }
    std::printf("JPEG 1280x720 q80 4:2:0 from planes, under Wine: writer %.1f fps (%zu bytes); tjbench %.1f fps "
                "(%.0f bytes); writer/tjbench fps ratio %.2f (best of %d alternating rounds each)\n",
                oursFps, jpeg.size(), tjFps, tjBytes, oursFps / tjFps, kJpegRounds);
}

}  // namespace
