// The I420 JPEG writer: the header libjpeg wrote (baseline, 3 components,
// 4:2:0), colours and detail as the host's djpeg decodes them (on Linux), odd
// and one-pixel frames, and sizes libjpeg refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "sense/tests/core_fixture.h"
#include "sense/core/jpeg_writer.h"

namespace {

// The defaults stand for "no frame header found", so a walk that fails shows up as zero sizes in
// the expectations.
struct Sof {
    bool baseline = false;
    int width = 0, height = 0, components = 0;
    std::vector<int> sampling;
};

// Walks the markers up to the first start-of-frame.
Sof ReadSof(const std::vector<uint8_t>& jpeg)
{
    Sof sof;
    // Skips the two-byte start-of-image marker.
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const int marker = jpeg[pos + 1];
        // The length is big-endian and counts its own two bytes but not the marker. A segment at 2
        // with length 16 therefore puts the next marker at 2 + 2 + 16 = 20.
        const size_t length = (jpeg[pos + 2] << 8) | jpeg[pos + 3];
        // The range stops at 0xC3 because 0xC4 is a Huffman table, not a frame header.
        if (marker >= 0xC0 && marker <= 0xC3 && pos + 2 + length <= jpeg.size()) {
            // The payload holds precision in p[0], height, width and the component count, then
            // three bytes per component: id, sampling factors and quantisation table.
            const uint8_t* p = &jpeg[pos + 4];
            sof.baseline = marker == 0xC0;
            sof.height = (p[1] << 8) | p[2];
            sof.width = (p[3] << 8) | p[4];
            sof.components = p[5];
            for (int i = 0; i < sof.components; ++i)
                sof.sampling.push_back(p[6 + 3 * i + 1]);
            return sof;
        }
        pos += 2 + length;
    }
    return sof;
}

// Planes lie one after another as Y, U, V. Chroma sides are halved rounding down, so pass even
// sizes: 4x4 gives 16 + 4 + 4 = 24 bytes.
std::vector<uint8_t> UniformFrame(int w, int h, uint8_t y, uint8_t u, uint8_t v)
{
    const size_t ySize = static_cast<size_t>(w) * h;
    const size_t cSize = static_cast<size_t>(w / 2) * (h / 2);
    std::vector<uint8_t> frame(ySize + 2 * cSize, y);
    std::fill(frame.begin() + ySize, frame.begin() + ySize + cSize, u);
    std::fill(frame.begin() + ySize + cSize, frame.end(), v);
    return frame;
}

TEST(JpegWriter, BaselineYCbCrWith420Sampling)
{
    auto frame = UniformFrame(4, 4, 100, 90, 160);
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(sense::EncodeI420Jpeg(frame.data(), 80, 4, 4, jpeg));
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    const Sof sof = ReadSof(jpeg);
    EXPECT_TRUE(sof.baseline);
    EXPECT_EQ(sof.width, 4);
    EXPECT_EQ(sof.height, 4);
    EXPECT_EQ(sof.components, 3);
    // The high nibble is the horizontal factor and the low one the vertical. Luma 2x2 against
    // chroma 1x1 means chroma is halved both ways.
    EXPECT_EQ(sof.sampling, (std::vector<int>{0x22, 0x11, 0x11}));
}

TEST(JpegWriter, OddAndOnePixelSizesStayInsideTheFrame)
{
    // Before the fix a frame 1 pixel wide or tall read chroma from planes of
    // size 0; the native ASan build catches any read past the copy.
    const int sizes[][2] = {{5, 3}, {1, 1}, {1, 9}, {9, 1}, {3, 2}, {17, 17}};
    // Each buffer is exactly I420FrameSize bytes long, leaving no slack to hide an overread. 17x17
    // goes one pixel past a 16x16 coding unit, and the header must still give the true size, not
    // the padded one.
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        const uint64_t size = sense::I420FrameSize(s[0], s[1]);
        std::vector<uint8_t> frame(static_cast<size_t>(size), 77);
        std::vector<uint8_t> jpeg;
        ASSERT_TRUE(sense::EncodeI420Jpeg(frame.data(), 75, s[0], s[1], jpeg));
        const Sof sof = ReadSof(jpeg);
        EXPECT_EQ(sof.width, s[0]);
        EXPECT_EQ(sof.height, s[1]);
    }
}

TEST(JpegWriter, RefusedSizesAndQualitiesReturnInsteadOfExiting)
{
    EXPECT_EQ(sense::I420FrameSize(0, 10), 0u);
    EXPECT_EQ(sense::I420FrameSize(10, -1), 0u);
    // 65500 is libjpeg's largest side, so one more is refused even for a frame only 2 pixels high.
    EXPECT_EQ(sense::I420FrameSize(65501, 2), 0u);
    // The size of a 65500 x 65500 frame overflows an int; computed in 64 bits.
    EXPECT_EQ(sense::I420FrameSize(65500, 65500), 65500ull * 65500 + 2ull * 32750 * 32750);
    std::vector<uint8_t> jpeg;
    std::vector<uint8_t> frame(64, 0);
    std::string error;
    // libjpeg's default error handler exits the process, so a plain false here also shows that the
    // test program survives bad input.
    EXPECT_FALSE(sense::EncodeI420Jpeg(frame.data(), 80, 0, 4, jpeg, &error));
    EXPECT_FALSE(sense::EncodeI420Jpeg(nullptr, 80, 4, 4, jpeg, &error));
    // Out-of-range qualities are clamped by libjpeg, not fatal.
    auto small = UniformFrame(4, 4, 1, 2, 3);
    // Quality 0 acts as 1 and 1000 as 100.
    EXPECT_TRUE(sense::EncodeI420Jpeg(small.data(), 0, 4, 4, jpeg));
    EXPECT_TRUE(sense::EncodeI420Jpeg(small.data(), 1000, 4, 4, jpeg));
}

#ifndef _WIN32
// RGB pixels of a JPEG as djpeg decodes it (binary PPM).
std::vector<uint8_t> Djpeg(const std::vector<uint8_t>& jpeg, int& w, int& h)
{
    // Both names are fixed, so calls must not overlap: a second one would overwrite the first
    // one's files.
    const std::string in = sensetest::FixturePath("djpeg-in.jpg");
    const std::string out = sensetest::FixturePath("djpeg-out.ppm");
    EXPECT_TRUE(sensetest::WriteBytes(in, jpeg));
    // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(std::system(("djpeg -pnm -outfile '" + out + "' '" + in + "'").c_str()), 0);
    const auto ppm = sensetest::ReadBytes(out);
    int maxValue = 0, used = 0;
    w = h = 0;
    // %n stores the characters consumed and is not counted in the return value, hence 3. For
    // "P6\n16 16\n255\n" used is 12, and the one whitespace byte after it puts the pixels at 13.
    if (std::sscanf(reinterpret_cast<const char*>(ppm.data()), "P6 %d %d %d%n", &w, &h, &maxValue, &used) != 3)
        return {};
    return std::vector<uint8_t>(ppm.begin() + used + 1, ppm.end());
}

int ClampByte(double v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(std::lround(v))); }

TEST(JpegWriter, DjpegDecodesUniformColours)
{
    const uint8_t colours[][3] = {{128, 128, 128}, {235, 128, 128}, {16, 128, 128}, {81, 90, 240},
                                  {145, 54, 34},   {41, 240, 110},  {170, 166, 16}};
    for (const auto& c : colours) {
        SCOPED_TRACE(std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]));
        auto frame = UniformFrame(16, 16, c[0], c[1], c[2]);
        std::vector<uint8_t> jpeg;
        // A 16x16 frame is a single 4:2:0 coding unit, and a flat colour has no detail to lose, so
        // a tolerance of 2 is enough for rounding and quantisation.
        ASSERT_TRUE(sense::EncodeI420Jpeg(frame.data(), 95, 16, 16, jpeg));
        int w = 0, h = 0;
        const auto rgb = Djpeg(jpeg, w, h);
        ASSERT_EQ(w, 16);
        ASSERT_EQ(h, 16);
        ASSERT_EQ(rgb.size(), 16u * 16 * 3);
        // JFIF YCbCr -> RGB.
        const double y = c[0], cb = c[1] - 128.0, cr = c[2] - 128.0;
        // For {81, 90, 240}, cb is -38 and cr is 112, which gives r = 238, g = 14 and b = 14.
        const int r = ClampByte(y + 1.402 * cr);
        const int g = ClampByte(y - 0.344136 * cb - 0.714136 * cr);
        const int b = ClampByte(y + 1.772 * cb);
        for (size_t i = 0; i < rgb.size(); i += 3) {
            ASSERT_NEAR(rgb[i], r, 2) << i;
            ASSERT_NEAR(rgb[i + 1], g, 2) << i;
            ASSERT_NEAR(rgb[i + 2], b, 2) << i;
        }
    }
}

TEST(JpegWriter, DjpegKeepsALumaGradient)
{
    const int w = 64, h = 48;
    auto frame = UniformFrame(w, h, 0, 128, 128);
    // The value wraps at 256: in column 63, row 3 holds 255 and row 4 holds 0. The picture thus
    // has hard edges as well as the smooth ramp.
    for (int r = 0; r < h; ++r)
        for (int i = 0; i < w; ++i)
            frame[static_cast<size_t>(r) * w + i] = static_cast<uint8_t>(i * 4 + r);
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(sense::EncodeI420Jpeg(frame.data(), 90, w, h, jpeg));
    int dw = 0, dh = 0;
    const auto rgb = Djpeg(jpeg, dw, dh);
    ASSERT_EQ(dw, w);
    ASSERT_EQ(dh, h);
    double squared = 0;
    for (int p = 0; p < w * h; ++p) {
        const double diff = rgb[3 * p + 1] - frame[p];  // green carries luma for neutral chroma
        squared += diff * diff;
    }
    // The 1e-9 keeps the division defined when the planes match exactly. The 38 dB limit allows a
    // mean squared error of about 10.3, or roughly 3 grey levels.
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / (w * h) + 1e-9));
    EXPECT_GT(psnr, 38.0);
}
#endif

}  // namespace
