// sensehost: loads Sensevane.dll, configures both services, feeds frames and
// WAV files and prints every result with the thread that delivered it.
//   sensehost DLL [--face-config FILE] [--speech-config FILE]
//             [--frame W H Y U V JPEG_PATH]... [--wav IN OUT]... [--wait-ms N] [--expect N]
// Exits 0 when --expect results (default: one per item) arrived in time.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/hosts/sensehost/sense_host.h"

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file. Binary mode keeps
// the bytes as they are.
std::string ReadText(const std::wstring& path)
{
    std::string text;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file)
        return text;
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
        text.append(chunk, got);
    std::fclose(file);
    return text;
}

std::string Narrow(const std::wstring& text)
{
    // The length includes the terminator: "a.wav" gives 6, so the string is made 5 long and the
    // second call writes its final zero onto the string's own terminator. A failed conversion
    // gives 0 and an empty result.
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(length > 0 ? length - 1 : 0, '\0');
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], length, nullptr, nullptr);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: sensehost DLL [--face-config FILE] [--speech-config FILE] "
                     "[--frame W H Y U V JPEG]... [--wav IN OUT]... [--wait-ms N] [--expect N]\n");
        return 2;
    }
    CSenseHost host;
    std::string error;
    if (!host.Load(argv[1], error)) {
        std::fprintf(stderr, "sensehost: %s\n", error.c_str());
        return 1;
    }
    // Keeps every frame's pixels alive until wmain returns, because the library gets only a raw
    // pointer. When the outer vector grows, the inner ones are moved and their buffers stay at the
    // same address.
    std::vector<std::vector<unsigned char>> frames;
    size_t items = 0;
    long waitMs = 30000;
    long expect = -1;
    host.FaceInit();
    host.SpeechInit();
    // Options take effect as they are read, so a config option has to stand before the items it is
    // meant for. The config options are also what registers the callbacks: without --face-config,
    // no face result reaches the host.
    for (int i = 2; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--face-config" && i + 1 < argc) {
            host.SetFaceConfigData(ReadText(argv[++i]));
            host.SetFaceCallBack();
        } else if (arg == L"--speech-config" && i + 1 < argc) {
            host.SetSpeechConfigData(ReadText(argv[++i]));
            host.SetSpeechCallBack();
        } else if (arg == L"--frame" && i + 6 < argc) {
            const int w = _wtoi(argv[i + 1]), h = _wtoi(argv[i + 2]);
            // Planar I420 sizes: a 4 by 2 frame has 8 Y bytes and 2 bytes each of U and V, 12 in
            // all. Odd sides are rounded down for the chroma planes, and a negative side counts as
            // 0.
            const size_t ySize = static_cast<size_t>(w > 0 ? w : 0) * (h > 0 ? h : 0);
            const size_t cSize = static_cast<size_t>(w > 0 ? w / 2 : 0) * (h > 0 ? h / 2 : 0);
            std::vector<unsigned char> frame(ySize + 2 * cSize, static_cast<unsigned char>(_wtoi(argv[i + 3])));
            // The constructor filled the whole buffer with the Y value; U and then V overwrite the
            // two chroma planes behind it.
            std::fill(frame.begin() + ySize, frame.begin() + ySize + cSize,
                      static_cast<unsigned char>(_wtoi(argv[i + 4])));
            std::fill(frame.begin() + ySize + cSize, frame.end(), static_cast<unsigned char>(_wtoi(argv[i + 5])));
            frames.push_back(frame);
            host.AddFaceItemAndRun(Narrow(argv[i + 6]), frames.back().data(), 80, w, h);
            ++items;
            // Skips the six values just used; the loop's own increment then moves to the next
            // option.
            i += 6;
        } else if (arg == L"--wav" && i + 2 < argc) {
            host.Recognise(Narrow(argv[i + 1]), Narrow(argv[i + 2]));
            ++items;
            i += 2;
        } else if (arg == L"--wait-ms" && i + 1 < argc) {
            waitMs = _wtol(argv[++i]);
        } else if (arg == L"--expect" && i + 1 < argc) {
            expect = _wtol(argv[++i]);
        } else {
            // A known option with too few values after it also ends up here, because its bounds
            // check fails.
            std::fprintf(stderr, "sensehost: unknown argument %ls\n", arg.c_str());
            return 2;
        }
    }
    // Any negative --expect means the default, one result per frame or WAV file.
    const size_t wanted = expect >= 0 ? static_cast<size_t>(expect) : items;
    // The unsigned difference taken from this start stays right even if the tick counter wraps.
    const DWORD start = GetTickCount();
    // With nothing expected, the whole wait is used (frames are still written).
    while ((wanted == 0 || host.FaceResults().size() + host.SpeechResults().size() < wanted) &&
           GetTickCount() - start < static_cast<DWORD>(waitMs))
        Sleep(20);
    for (const FaceResult& r : host.FaceResults())
        std::printf("face thread=%lu error=%d faces=%d left=%d top=%d height=%d width=%d\n",
                    static_cast<unsigned long>(r.threadId), r.errorCode, r.faceCount, r.left, r.top, r.height, r.width);
    for (const SpeechResult& r : host.SpeechResults())
        std::printf("speech thread=%lu recognised=%d text=%s\n", static_cast<unsigned long>(r.threadId),
                    r.recognised ? 1 : 0, r.text.c_str());
    std::fflush(stdout);
    // Counted afresh, so a result that arrived after the loop gave up still counts. With nothing
    // wanted this is always true and the exit code is 0.
    const bool complete = host.FaceResults().size() + host.SpeechResults().size() >= wanted;
    // The workers keep the library; the process ends without waiting for them.
    host.Unload();
    return complete ? 0 : 1;
}
