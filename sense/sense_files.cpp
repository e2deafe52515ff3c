#include "sense/sense_files.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "common/string_utils.h"
#include "platform/glog/glog.h"
#include "sense/core/jpeg_writer.h"
#include "sense/core/wav_reader.h"
#include "sense/core/wav_resampler.h"

bool WriteI420AsJpeg(const std::wstring& path, const unsigned char* frame, int quality, int width, int height)
{
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file) {
        std::fprintf(stderr, "can't open jpeg file\n");
        GLog::InfoLogFmt("WriteI420AsJpeg: can't open jpeg file, path=%s", WStringToUtf8(path).c_str());
        return false;
    }
    std::vector<uint8_t> jpeg;
    std::string error;
    bool ok = sense::EncodeI420Jpeg(frame, quality, width, height, jpeg, &error);
    if (!ok)
        GLog::InfoLogFmt("WriteI420AsJpeg: libjpeg refused the frame, width=%d, height=%d, error=%s", width, height,
                         error.c_str());
    if (ok && std::fwrite(jpeg.data(), 1, jpeg.size(), file) != jpeg.size()) {
        GLog::InfoLogFmt("WriteI420AsJpeg: short write, path=%s", WStringToUtf8(path).c_str());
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

bool WaitForInputFile(const std::wstring& path, unsigned limitMs)
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return true;
        }
        // Every failure waits: a file that does not exist yet is not retried
        // in a busy loop.
        if (GetTickCount64() - start >= limitMs)
            return false;
        Sleep(50);
    }
}

ResampleResult ResampleWavFile(const std::wstring& inPath, const std::wstring& outPath, unsigned outRate)
{
    const std::string inUtf8 = WStringToUtf8(inPath);
    std::string input;
    FILE* in = _wfopen(inPath.c_str(), L"rb");
    if (!in) {
        GLog::InfoLogFmt("ResampleWavFile: cannot open input, path=%s", inUtf8.c_str());
        return ResampleResult::kInputUnreadable;
    }
    char chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), in)) > 0)
        input.append(chunk, got);
    std::fclose(in);

    sense::PcmAudio audio;
    sense::PcmAudio resampled;
    std::string error;
    if (!sense::ReadWavFromMemory(reinterpret_cast<const uint8_t*>(input.data()), input.size(), audio, &error) ||
        !sense::ResampleLinear(audio, outRate, resampled)) {
        GLog::InfoLogFmt("ResampleWavFile: not a readable WAV file, path=%s, reason=%s", inUtf8.c_str(), error.c_str());
        return ResampleResult::kInputUnreadable;
    }
    std::string().swap(input);
    std::vector<uint8_t> output;
    if (!sense::BuildWav16File(resampled, output)) {
        GLog::InfoLogFmt("ResampleWavFile: output too large for a WAV header, path=%s", inUtf8.c_str());
        return ResampleResult::kInputUnreadable;
    }
    FILE* out = _wfopen(outPath.c_str(), L"wb");
    if (!out) {
        GLog::InfoLogFmt("ResampleWavFile: cannot create output, path=%s", WStringToUtf8(outPath).c_str());
        return ResampleResult::kOutputNotCreated;
    }
    const size_t written = std::fwrite(output.data(), 1, output.size(), out);
    const bool closed = std::fclose(out) == 0;
    if (written != output.size() || !closed) {
        std::fprintf(stderr, "write file [%s] error.\n", WStringToUtf8(outPath).c_str());
        return ResampleResult::kWriteIncomplete;
    }
    GLog::InfoLogFmt("ResampleWavFile: done, channels=%u, inRate=%u, frames=%llu", audio.channels, audio.sampleRate,
                     static_cast<unsigned long long>(resampled.samples.size() / resampled.channels));
    return ResampleResult::kWritten;
}
