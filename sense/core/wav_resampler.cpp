#include "sense/core/wav_resampler.h"

#include <algorithm>
#include <limits>

namespace sense {

bool ResampleLinear(const PcmAudio& in, uint32_t outRate, PcmAudio& out)
{
    out = PcmAudio();
    if (in.channels == 0 || in.sampleRate == 0 || outRate == 0)
        return false;
    const unsigned ch = in.channels;
    const uint64_t frames = in.samples.size() / ch;
    // frames < 2^61 (they are in memory) and outRate < 2^32: the product fits.
    const uint64_t outFrames = frames * outRate / in.sampleRate;
    if (outFrames * ch > kMaxResampledSamples)
        return false;
    const uint64_t step = static_cast<uint64_t>(static_cast<double>(in.sampleRate) / outRate * 4294967296.0 + 0.5);
    out.channels = ch;
    out.sampleRate = outRate;
    out.samples.resize(static_cast<size_t>(outFrames * ch));
    const int16_t* src = in.samples.data();
    int16_t* dst = out.samples.data();
    uint64_t position = 0;  // fraction of the current input frame, low 32 bits
    uint64_t frame = 0;
    for (uint64_t j = 0; j < outFrames; ++j) {
        // The rounded step can run past the last frame on long inputs; the last
        // frame is used from there on.
        if (frame >= frames)
            frame = frames - 1;
        const int16_t* a = src + frame * ch;
        const int16_t* b = frame + 1 < frames ? a + ch : a;
        // a + (b - a) x t with t = position / 2^32, truncated toward zero, in
        // exact integers: the product has at most 17 + 32 bits, so this is the
        // same value the double expression gives, without the conversions.
        const int64_t t = static_cast<int64_t>(position);
        for (unsigned c = 0; c < ch; ++c) {
            const int64_t scaled = static_cast<int64_t>(a[c]) * 4294967296LL + (b[c] - a[c]) * t;
            dst[c] = static_cast<int16_t>(scaled / 4294967296LL);
        }
        dst += ch;
        position += step;
        frame += position >> 32;
        position &= 0xFFFFFFFFu;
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

bool BuildWav16Header(const PcmAudio& audio, uint8_t (&header)[kWav16HeaderBytes])
{
    const uint64_t dataSize = static_cast<uint64_t>(audio.samples.size()) * 2;
    const uint64_t blockAlign = static_cast<uint64_t>(audio.channels) * 2;
    const uint64_t byteRate = static_cast<uint64_t>(audio.sampleRate) * blockAlign;
    if (audio.channels == 0 || blockAlign > 0xFFFF || byteRate > 0xFFFFFFFFu || dataSize + 36 > 0xFFFFFFFFu - 1)
        return false;
    const uint8_t start[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    std::copy(start, start + sizeof(start), header);
    Put32(header, 4, static_cast<uint32_t>(dataSize + 36));
    Put16(header, 20, 1);  // PCM
    Put16(header, 22, audio.channels);
    Put32(header, 24, audio.sampleRate);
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
    if (!BuildWav16Header(audio, header))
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
