// Benchmark (label "bench"): ResampleWavFile on a 10-minute 44.1 kHz stereo
// file beside sox, and the JPEG writer at 1280x720 beside tjbench.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "sense/core/jpeg_writer.h"
#include "sense/sense_files.h"
#include "tests/support/test_env.h"

namespace {

TEST(Bench, ResampleAndJpegAgainstReferenceTools)
{
    const double soxMs = std::atof(vanetest::FixtureValue("SOX_MS").c_str());
    const double tjFps = std::atof(vanetest::FixtureValue("TJBENCH_FPS").c_str());
    ASSERT_GT(soxMs, 0);
    ASSERT_GT(tjFps, 0);

    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ResampleWavFile(vanetest::FixtureFile("long.wav"), vanetest::FixtureFile("ours_16k.wav"), 16000),
              ResampleResult::kWritten);
    const double oursMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    const int w = 1280, h = 720;
    std::vector<uint8_t> frame(static_cast<size_t>(sense::I420FrameSize(w, h)));
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>((i * 7 + (i >> 10)) & 255);
    std::vector<uint8_t> jpeg;
    int frames = 0;
    start = std::chrono::steady_clock::now();
    double elapsed = 0;
    while (elapsed < 3.0) {
        ASSERT_TRUE(sense::EncodeI420Jpeg(frame.data(), 80, w, h, jpeg));
        ++frames;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double oursFps = frames / elapsed;

    std::printf("ResampleWavFile 10 min 44.1 kHz stereo -> 16 kHz: %.0f ms; sox: %.0f ms; ours/sox time ratio %.2f\n",
                oursMs, soxMs, oursMs / soxMs);
    std::printf("JPEG writer 1280x720 q80 4:2:0: %.1f fps; tjbench: %.1f fps; ours/tjbench fps ratio %.2f\n", oursFps,
                tjFps, oursFps / tjFps);
}

}  // namespace
