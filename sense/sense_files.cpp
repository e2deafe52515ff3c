/*
 * Does the disk work of the two services: stores a camera frame as JPEG, loads a file into a
 * string, polls until an input can be opened, and converts a WAV file to 16-bit PCM at another
 * rate. The conversion maps its input through CMappedFile and then takes one of two routes: 16-bit
 * PCM is streamed block by block, other formats are decoded in memory first. Both routes end in
 * WriteWav16, which puts the header before the samples, so the sample count has to be known before
 * the output is opened. The functions share no state, and failures come back as false or as a
 * ResampleResult.
 */
#include "sense/sense_files.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <functional>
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
}  // namespace

bool WriteI420AsJpeg(const std::wstring& path, const unsigned char* frame, int quality, int width, int height)
{
    // Opening with "wb" empties an existing file at once, so the old picture is gone even when the
    // encoding below fails.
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
    // The picture is encoded completely in memory first, so a refused frame leaves an empty file,
    // not half a picture, for the removal below.
    if (ok && std::fwrite(jpeg.data(), 1, jpeg.size(), file) != jpeg.size()) {
        GLog::ErrorLogFmt("WriteI420AsJpeg: short write, path=%s", WStringToUtf8(path).c_str());
        ok = false;
    }
    // fclose flushes what stdio still buffers, so a full disk may show up only here. It also has
    // to come before _wremove, because Windows does not delete a file that this handle still holds
    // open.
    if (std::fclose(file) != 0)
        ok = false;
    if (!ok)
        _wremove(path.c_str());
    return ok;
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes, size_t maxBytes)
{
    bytes.clear();
    // Share mode 0 makes the open fail while another program is reading or writing the file, and
    // keeps the size fixed between the query and the reads.
    const CScopedHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    LARGE_INTEGER size = {};
    // The limit is checked before the string is resized, so an oversized file costs no memory.
    bool ok = GetFileSizeEx(file.Get(), &size) && size.QuadPart >= 0 &&
        static_cast<unsigned long long>(size.QuadPart) <= maxBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            // ReadFile counts in a DWORD, so one call asks for at most 1 GiB: 2.5 GiB would be
            // read as 1, 1 and 0.5 GiB.
            DWORD chunk = static_cast<DWORD>(bytes.size() - done > (1u << 30) ? (1u << 30) : bytes.size() - done);
            DWORD got = 0;
            // A successful read of 0 bytes means the file ended early. It counts as a failure,
            // since the loop would otherwise never finish. An empty file skips the loop and
            // succeeds with empty `bytes`.
            ok = ReadFile(file.Get(), &bytes[done], chunk, &got, nullptr) && got > 0;
            done += got;
        }
    }
    // A caller never sees a partly filled buffer.
    if (!ok)
        bytes.clear();
    return ok;
}

bool WaitForInputFile(const std::wstring& path, unsigned limitMs, const CStopEvent& stop)
{
    const ULONGLONG start = GetTickCount64();
    for (bool first = true;; first = false) {
        // Write sharing is not granted, so this open fails as long as a writer still has the file
        // open. The handle serves only as a test and closes on return; the caller opens the file
        // again.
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
        // The limit is checked after the try, so even a limit of 0 ms gets one attempt.
        if (elapsed >= limitMs)
            return false;
        // The last wait is cut to the time left. With a limit of 120 ms the tries come at about 0,
        // 50, 100 and 120 ms.
        const DWORD left = static_cast<DWORD>(limitMs - elapsed);
        if (stop.WaitForStop(left < kInputRetryMs ? left : kInputRetryMs))
            return false;
    }
}

namespace {

// The input file mapped read-only: the reader parses it in place and the
// resampler reads the samples from it, so no copy of a long file is made.
class CMappedFile {
public:
    // True with Size() 0 means the file was opened but not mapped; false means that opening,
    // sizing or mapping it failed.
    bool Open(const std::wstring& path)
    {
        // Kept open without write sharing while mapped: nobody can shorten
        // the file under the reader.
        m_file.Reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER size = {};
        if (!m_file.IsValid() || !GetFileSizeEx(m_file.Get(), &size))
            return false;
        // CreateFileMappingW fails for an empty file, so that case must leave before it. In a
        // 32-bit process the upper bound is just under 2 GiB.
        if (size.QuadPart == 0 || static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX / 2)
            return true;  // nothing to map; the reader refuses it
        // This handle may close at the end of Open: the mapped view keeps the mapping alive until
        // it is unmapped.
        CScopedHandle mapping(CreateFileMappingW(m_file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
        if (!mapping.IsValid())
            return false;
        m_view = static_cast<const uint8_t*>(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
        m_size = m_view ? static_cast<size_t>(size.QuadPart) : 0;
        return m_view != nullptr;
    }
    // The view is released in the body, before the member m_file closes the file, so the file
    // stays protected from writers as long as it is mapped.
    ~CMappedFile()
    {
        if (m_view)
            UnmapViewOfFile(m_view);
    }
    // An unmapped file still gives a non-null pointer, to be used together with a size of 0.
    const uint8_t* Data() const { return m_view ? m_view : reinterpret_cast<const uint8_t*>(""); }
    size_t Size() const { return m_size; }

private:
    CScopedHandle m_file;
    const uint8_t* m_view = nullptr;
    size_t m_size = 0;
};

// Writes the header, then whatever `produce` hands over through its sink.
ResampleResult WriteWav16(const std::wstring& outPath, const uint8_t (&header)[sense::kWav16HeaderBytes],
                          const std::function<bool(const std::function<bool(const int16_t*, size_t)>&)>& produce)
{
    // From here on an older output file is lost. Callers finish every check that can refuse the
    // input before they call this function.
    FILE* out = _wfopen(outPath.c_str(), L"wb");
    if (!out) {
        GLog::ErrorLogFmt("ResampleWavFile: cannot create output, path=%s", WStringToUtf8(outPath).c_str());
        return ResampleResult::kOutputNotCreated;
    }
    bool written = std::fwrite(header, 1, sizeof(header), out) == sizeof(header);
    // 16-bit little-endian samples, as they are in memory on every target.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "WAV samples are written as they are in memory");
    // The sink counts 16-bit samples, not bytes or frames, and returns false on a short write. A
    // count of 0 succeeds without touching the pointer, which may be null for an empty vector.
    written = written && produce([out](const int16_t* samples, size_t count) {
                  return count == 0 || std::fwrite(samples, 2, count, out) == count;
              });
    // The file is closed even after a failed write, and a failed final flush also counts as
    // incomplete. The partial file stays on disk, so callers must go by the result and not by the
    // file's existence.
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "write file [%s] error.\n", WStringToUtf8(outPath).c_str());
        return ResampleResult::kWriteIncomplete;
    }
    return ResampleResult::kWritten;
}

}  // namespace

ResampleResult ResampleWavFile(const std::wstring& inPath, const std::wstring& outPath, unsigned outRate)
{
    const std::string inUtf8 = WStringToUtf8(inPath);
    CMappedFile input;
    if (!input.Open(inPath)) {
        GLog::ErrorLogFmt("ResampleWavFile: cannot open input, path=%s", inUtf8.c_str());
        return ResampleResult::kInputUnreadable;
    }
    uint8_t header[sense::kWav16HeaderBytes];
    // 16-bit PCM, the usual input: resampled from the mapping straight into
    // the output file, block by block.
    sense::Pcm16View view;
    uint64_t samples = 0;
    if (sense::FindWavPcm16Data(input.Data(), input.Size(), view)) {
        // `samples` counts all channels together: 32000 stereo samples are logged below as 16000
        // frames.
        if (!sense::ResampledSampleCount(view.channels, view.sampleRate, view.frames, outRate, samples)) {
            GLog::ErrorLogFmt("ResampleWavFile: not a readable WAV file, path=%s, reason=%s", inUtf8.c_str(),
                              "sample rate cannot be resampled");
            return ResampleResult::kInputUnreadable;
        }
        // A refused header returns before the output is opened, which leaves an older file at
        // `outPath` untouched.
        if (!sense::BuildWav16Header(view.channels, outRate, samples, header)) {
            GLog::ErrorLogFmt("ResampleWavFile: output too large for a WAV header, path=%s", inUtf8.c_str());
            return ResampleResult::kInputUnreadable;
        }
        const ResampleResult result = WriteWav16(
            outPath, header, [&](const auto& sink) { return sense::ResampleLinearPcm16(view, outRate, sink); });
        if (result == ResampleResult::kWritten)
            GLog::InfoLogFmt("ResampleWavFile: done, channels=%u, inRate=%u, frames=%llu", view.channels,
                             view.sampleRate, static_cast<unsigned long long>(samples / view.channels));
        return result;
    }
    // Every other format: decoded whole, then resampled.
    sense::PcmAudio audio;
    sense::PcmAudio resampled;
    std::string error;
    if (!sense::ReadWavFromMemory(input.Data(), input.Size(), audio, &error) ||
        !sense::ResampleLinear(audio, outRate, resampled)) {
        GLog::ErrorLogFmt("ResampleWavFile: not a readable WAV file, path=%s, reason=%s", inUtf8.c_str(),
                          error.c_str());
        return ResampleResult::kInputUnreadable;
    }
    if (!sense::BuildWav16Header(resampled.channels, resampled.sampleRate, resampled.samples.size(), header)) {
        GLog::ErrorLogFmt("ResampleWavFile: output too large for a WAV header, path=%s", inUtf8.c_str());
        return ResampleResult::kInputUnreadable;
    }
    // The audio is already complete in memory, so a single call of the sink writes it all.
    const ResampleResult result = WriteWav16(
        outPath, header, [&](const auto& sink) { return sink(resampled.samples.data(), resampled.samples.size()); });
    if (result == ResampleResult::kWritten)
        GLog::InfoLogFmt("ResampleWavFile: done, channels=%u, inRate=%u, frames=%llu", audio.channels, audio.sampleRate,
                         static_cast<unsigned long long>(resampled.samples.size() / resampled.channels));
    return result;
}
