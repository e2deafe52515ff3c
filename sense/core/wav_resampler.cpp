#include "sense/core/wav_resampler.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace sense {

namespace {

// The step of the 32.32 position per output frame, and the output length;
// false as ResampleLinear.
bool PlanResample(unsigned ch, uint32_t inRate, uint64_t frames, uint32_t outRate, uint64_t& outFrames, uint64_t& step)
{
    if (ch == 0 || inRate == 0 || outRate == 0)
        return false;
    // frames < 2^61 (they are in memory) and outRate < 2^32: the product fits.
    outFrames = frames * outRate / inRate;
    if (outFrames * ch > kMaxResampledSamples)
        return false;
    step = static_cast<uint64_t>(static_cast<double>(inRate) / outRate * 4294967296.0 + 0.5);
    return true;
}

// Where the resampler stands between two blocks of output.
struct Cursor {
    uint64_t frame = 0;
    uint64_t position = 0;  // fraction of the current input frame, low 32 bits
};

// Output frames [j, end) into `dst`; `sample(i)` gives input sample i.
template <typename Sample>
void ResampleRange(const Sample& sample, uint64_t frames, unsigned ch, uint64_t step, Cursor& at, uint64_t j,
                   uint64_t end, int16_t* dst)
{
    for (; j < end; ++j) {
        // The rounded step can run past the last frame on long inputs; the last
        // frame is used from there on.
        if (at.frame >= frames)
            at.frame = frames - 1;
        const uint64_t a = at.frame * ch;
        const uint64_t b = at.frame + 1 < frames ? a + ch : a;
        // a + (b - a) x t with t = position / 2^32, truncated toward zero, in
        // exact integers: the product has at most 17 + 32 bits, so this is the
        // value the double expression gives, without the conversions.
        const int64_t t = static_cast<int64_t>(at.position);
        for (unsigned c = 0; c < ch; ++c) {
            const int64_t sa = sample(a + c);
            const int64_t scaled = sa * 4294967296LL + (sample(b + c) - sa) * t;
            dst[c] = static_cast<int16_t>(scaled / 4294967296LL);
        }
        dst += ch;
        at.position += step;
        at.frame += at.position >> 32;
        at.position &= 0xFFFFFFFFu;
    }
}

}  // namespace

bool ResampleLinear(const PcmAudio& in, uint32_t outRate, PcmAudio& out)
{
    out = PcmAudio();
    const unsigned ch = in.channels;
    const uint64_t frames = ch ? in.samples.size() / ch : 0;
    uint64_t outFrames = 0;
    uint64_t step = 0;
    if (!PlanResample(ch, in.sampleRate, frames, outRate, outFrames, step))
        return false;
    out.channels = ch;
    out.sampleRate = outRate;
    out.samples.resize(static_cast<size_t>(outFrames * ch));
    const int16_t* src = in.samples.data();
    Cursor at;
    ResampleRange([src](uint64_t i) { return src[i]; }, frames, ch, step, at, 0, outFrames, out.samples.data());
    return true;
}

bool ResampledSampleCount(unsigned channels, uint32_t inRate, uint64_t frames, uint32_t outRate, uint64_t& samples)
{
    uint64_t outFrames = 0;
    uint64_t step = 0;
    if (!PlanResample(channels, inRate, frames, outRate, outFrames, step))
        return false;
    samples = outFrames * channels;
    return true;
}

bool ResampleLinearPcm16(const Pcm16View& in, uint32_t outRate, const std::function<bool(const int16_t*, size_t)>& sink)
{
    const unsigned ch = in.channels;
    uint64_t outFrames = 0;
    uint64_t step = 0;
    if (!PlanResample(ch, in.sampleRate, in.frames, outRate, outFrames, step))
        return false;
    const uint8_t* src = in.samples;
    auto sample = [src](uint64_t i) {
        int16_t v;
        std::memcpy(&v, src + 2 * i, 2);  // little-endian on every target (see the header)
        return v;
    };
    std::vector<int16_t> block(static_cast<size_t>(kResampleBlockFrames) * ch);
    Cursor at;
    for (uint64_t j = 0; j < outFrames; j += kResampleBlockFrames) {
        const uint64_t end = outFrames - j < kResampleBlockFrames ? outFrames : j + kResampleBlockFrames;
        ResampleRange(sample, in.frames, ch, step, at, j, end, block.data());
        if (!sink(block.data(), static_cast<size_t>((end - j) * ch)))
            return false;
    }
    return true;
}

namespace {

void Put16(uint8_t* v, size_t at, uint32_t x)
{
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

void Put32(uint8_t* v, size_t at, uint32_t x)
{
    Put16(v, at, x & 0xFFFF);
    Put16(v, at + 2, x >> 16);
}

}  // namespace

bool BuildWav16Header(unsigned channels, uint32_t sampleRate, uint64_t samples, uint8_t (&header)[kWav16HeaderBytes])
{
    const uint64_t dataSize = samples * 2;
    const uint64_t blockAlign = static_cast<uint64_t>(channels) * 2;
    const uint64_t byteRate = static_cast<uint64_t>(sampleRate) * blockAlign;
    if (channels == 0 || blockAlign > 0xFFFF || byteRate > 0xFFFFFFFFu || dataSize + 36 > 0xFFFFFFFFu - 1)
        return false;
    const uint8_t start[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    std::copy(start, start + sizeof(start), header);
    Put32(header, 4, static_cast<uint32_t>(dataSize + 36));
    Put16(header, 20, 1);  // PCM
    Put16(header, 22, channels);
    Put32(header, 24, sampleRate);
    Put32(header, 28, static_cast<uint32_t>(byteRate));
    Put16(header, 32, static_cast<uint32_t>(blockAlign));
    Put16(header, 34, 16);
    header[36] = 'd';
    header[37] = 'a';
    header[38] = 't';
    header[39] = 'a';
    Put32(header, 40, static_cast<uint32_t>(dataSize));
    return true;
}

bool BuildWav16File(const PcmAudio& audio, std::vector<uint8_t>& file)
{
    file.clear();
    uint8_t header[kWav16HeaderBytes];
    if (!BuildWav16Header(audio.channels, audio.sampleRate, audio.samples.size(), header))
        return false;
    // 16-bit samples: the data size is always even, so no pad byte is needed.
    file.resize(kWav16HeaderBytes + audio.samples.size() * 2);
    std::copy(header, header + kWav16HeaderBytes, file.begin());
    uint8_t* data = file.data() + kWav16HeaderBytes;
    const int16_t* samples = audio.samples.data();
    for (size_t i = 0; i < audio.samples.size(); ++i) {
        const uint16_t x = static_cast<uint16_t>(samples[i]);
        data[2 * i] = static_cast<uint8_t>(x);
        data[2 * i + 1] = static_cast<uint8_t>(x >> 8);
    }
    return true;
}

}  // namespace sense
