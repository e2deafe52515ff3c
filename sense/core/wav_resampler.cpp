#include "sense/core/wav_resampler.h"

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
    uint64_t position = 0;  // fraction of the current input frame, low 32 bits
    uint64_t frame = 0;
    for (uint64_t j = 0; j < outFrames; ++j) {
        // The rounded step can run past the last frame on long inputs; the last
        // frame is used from there on.
        if (frame >= frames)
            frame = frames - 1;
        const uint64_t next = frame + 1 < frames ? frame + 1 : frame;
        const double t = static_cast<double>(position) / 4294967296.0;
        for (unsigned c = 0; c < ch; ++c) {
            const int a = in.samples[static_cast<size_t>(frame * ch + c)];
            const int b = in.samples[static_cast<size_t>(next * ch + c)];
            out.samples[static_cast<size_t>(j * ch + c)] =
                static_cast<int16_t>(static_cast<int>(a + static_cast<double>(b - a) * t));
        }
        position += step;
        frame += position >> 32;
        position &= 0xFFFFFFFFu;
    }
    return true;
}

namespace {

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    Put16(v, at, x & 0xFFFF);
    Put16(v, at + 2, x >> 16);
}

}  // namespace

bool BuildWav16File(const PcmAudio& audio, std::vector<uint8_t>& file)
{
    file.clear();
    const uint64_t dataSize = static_cast<uint64_t>(audio.samples.size()) * 2;
    const uint64_t blockAlign = static_cast<uint64_t>(audio.channels) * 2;
    const uint64_t byteRate = static_cast<uint64_t>(audio.sampleRate) * blockAlign;
    if (audio.channels == 0 || blockAlign > 0xFFFF || byteRate > 0xFFFFFFFFu || dataSize + 36 > 0xFFFFFFFFu - 1)
        return false;
    const uint64_t padded = dataSize + (dataSize & 1);
    file.assign(static_cast<size_t>(44 + padded), 0);
    const uint8_t header[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    std::copy(header, header + sizeof(header), file.begin());
    Put32(file, 4, static_cast<uint32_t>(dataSize + 36));
    Put16(file, 20, 1);  // PCM
    Put16(file, 22, audio.channels);
    Put32(file, 24, audio.sampleRate);
    Put32(file, 28, static_cast<uint32_t>(byteRate));
    Put16(file, 32, static_cast<uint32_t>(blockAlign));
    Put16(file, 34, 16);
    file[36] = 'd';
    file[37] = 'a';
    file[38] = 't';
    file[39] = 'a';
    Put32(file, 40, static_cast<uint32_t>(dataSize));
    for (size_t i = 0; i < audio.samples.size(); ++i)
        Put16(file, 44 + 2 * i, static_cast<uint16_t>(audio.samples[i]));
    return true;
}

}  // namespace sense
