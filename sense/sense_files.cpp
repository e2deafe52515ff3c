#include "sense/sense_files.h"

#include <windows.h>

#include <io.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "common/scoped_handle.h"
#include "common/string_utils.h"
#include "platform/glog/glog.h"
#include "sense/core/jpeg_writer.h"
#include "sense/core/wav_reader.h"
#include "sense/core/wav_resampler.h"

namespace {
// Between two tries to open a speech input that is not readable yet.
const DWORD kInputRetryMs = 50;
// Only what the address space cannot hold is refused before allocating.
const uint64_t kMaxInputBytes = SIZE_MAX / 2;
}  // namespace

bool WriteI420AsJpeg(const std::wstring& path, const unsigned char* frame, int quality, int width, int height)
{
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file) {
        std::fprintf(stderr, "can't open jpeg file\n");
        GLog::ErrorLogFmt("WriteI420AsJpeg: can't open jpeg file, path=%s", WStringToUtf8(path).c_str());
        return false;
    }
    std::vector<uint8_t> jpeg;
    std::string error;
    bool ok = sense::EncodeI420Jpeg(frame, quality, width, height, jpeg, &error);
    if (!ok)
        GLog::ErrorLogFmt("WriteI420AsJpeg: libjpeg refused the frame, width=%d, height=%d, error=%s", width, height,
                          error.c_str());
    if (ok && std::fwrite(jpeg.data(), 1, jpeg.size(), file) != jpeg.size()) {
        GLog::ErrorLogFmt("WriteI420AsJpeg: short write, path=%s", WStringToUtf8(path).c_str());
        ok = false;
    }
    if (std::fclose(file) != 0)
        ok = false;
    if (!ok)
        _wremove(path.c_str());
    return ok;
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes, size_t maxBytes)
{
    bytes.clear();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size = {};
    bool ok =
        GetFileSizeEx(file, &size) && size.QuadPart >= 0 && static_cast<unsigned long long>(size.QuadPart) <= maxBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            DWORD chunk = static_cast<DWORD>(bytes.size() - done > (1u << 30) ? (1u << 30) : bytes.size() - done);
            DWORD got = 0;
            ok = ReadFile(file, &bytes[done], chunk, &got, nullptr) && got > 0;
            done += got;
        }
    }
    CloseHandle(file);
    if (!ok)
        bytes.clear();
    return ok;
}

bool WaitForInputFile(const std::wstring& path, unsigned limitMs, const CStopEvent& stop)
{
    const ULONGLONG start = GetTickCount64();
    for (bool first = true;; first = false) {
        CScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.IsValid())
            return true;
        if (first)
            GLog::InfoLogFmt("WaitForInputFile: not readable yet, waiting up to %u ms, error=%lu, path=%s", limitMs,
                             GetLastError(), WStringToUtf8(path).c_str());
        // Every failure waits: a file that does not exist yet is not retried
        // in a busy loop.
        const ULONGLONG elapsed = GetTickCount64() - start;
        if (elapsed >= limitMs)
            return false;
        const DWORD left = static_cast<DWORD>(limitMs - elapsed);
        if (stop.WaitForStop(left < kInputRetryMs ? left : kInputRetryMs))
            return false;
    }
}

namespace {

// The whole input in one buffer of its exact size: no growth copies and no
// zero fill of a buffer that is overwritten at once. False when it cannot be
// read whole or is larger than `maxBytes`.
bool ReadInputFile(FILE* in, std::unique_ptr<uint8_t[]>& bytes, size_t& size, uint64_t maxBytes)
{
    const long long length = _filelengthi64(_fileno(in));
    if (length < 0 || static_cast<uint64_t>(length) > maxBytes)
        return false;
    size = static_cast<size_t>(length);
    bytes.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
    return bytes && std::fread(bytes.get(), 1, size, in) == size;
}

}  // namespace

ResampleResult ResampleWavFile(const std::wstring& inPath, const std::wstring& outPath, unsigned outRate)
{
    const std::string inUtf8 = WStringToUtf8(inPath);
    FILE* in = _wfopen(inPath.c_str(), L"rb");
    if (!in) {
        GLog::ErrorLogFmt("ResampleWavFile: cannot open input, path=%s", inUtf8.c_str());
        return ResampleResult::kInputUnreadable;
    }
    std::unique_ptr<uint8_t[]> input;
    size_t inputSize = 0;
    const bool read = ReadInputFile(in, input, inputSize, kMaxInputBytes);
    std::fclose(in);

    sense::PcmAudio audio;
    sense::PcmAudio resampled;
    std::string error = read ? "" : "read failed or file too large";
    if (!read || !sense::ReadWavFromMemory(input.get(), inputSize, audio, &error) ||
        !sense::ResampleLinear(audio, outRate, resampled)) {
        GLog::ErrorLogFmt("ResampleWavFile: not a readable WAV file, path=%s, reason=%s", inUtf8.c_str(),
                          error.c_str());
        return ResampleResult::kInputUnreadable;
    }
    input.reset();
    const unsigned inChannels = audio.channels;
    const uint32_t inRate = audio.sampleRate;
    std::vector<int16_t>().swap(audio.samples);
    // The file BuildWav16File describes, written from the samples as they are
    // (16-bit little-endian on every target) instead of through a copy.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "WAV samples are written as they are in memory");
    uint8_t header[sense::kWav16HeaderBytes];
    if (!sense::BuildWav16Header(resampled, header)) {
        GLog::ErrorLogFmt("ResampleWavFile: output too large for a WAV header, path=%s", inUtf8.c_str());
        return ResampleResult::kInputUnreadable;
    }
    FILE* out = _wfopen(outPath.c_str(), L"wb");
    if (!out) {
        GLog::ErrorLogFmt("ResampleWavFile: cannot create output, path=%s", WStringToUtf8(outPath).c_str());
        return ResampleResult::kOutputNotCreated;
    }
    const size_t count = resampled.samples.size();
    const bool written = std::fwrite(header, 1, sizeof(header), out) == sizeof(header) &&
        (count == 0 || std::fwrite(resampled.samples.data(), 2, count, out) == count);
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "write file [%s] error.\n", WStringToUtf8(outPath).c_str());
        return ResampleResult::kWriteIncomplete;
    }
    GLog::InfoLogFmt("ResampleWavFile: done, channels=%u, inRate=%u, frames=%llu", inChannels, inRate,
                     static_cast<unsigned long long>(count / resampled.channels));
    return ResampleResult::kWritten;
}
