// Sensevane's interface for host programs: face detection on camera frames and
// speech recognition of WAV files through cloud services. The exported
// functions only queue work and store settings; every result reaches the host
// later, on the service's own worker thread, through the callback object the
// host registered. Texts are NUL-terminated UTF-8.
#pragma once

#if defined(SENSEVANE_BUILD)
#define SENSEVANE_API __declspec(dllexport)
#else
#define SENSEVANE_API __declspec(dllimport)
#endif

// Implemented by the host; Sensevane keeps the pointer and never frees it.
// No virtual destructor and no library types, so the layout is the same for
// any compiler on the host's side.
class IFaceCallBack {
public:
    // errorCode, number of faces, and one face's box (height before width).
    virtual void OnFaceResult(int errorCode, int faceCount, int left, int top, int height, int width) = 0;
};

class ISpeechCallBack {
public:
    // recognised: whether text was recognised; text: UTF-8, "" when not.
    virtual void OnSpeechResult(bool recognised, const char* text) = 0;
};

class SENSEVANE_API IntelligenceFacePlugin {
public:
    // Starts the face worker (once); queued items then run.
    static void Init();
    // Drops every queued face item; a running one finishes.
    static void Reset();
    // Gives the callback to the recognizer of the configured provider. A
    // recognizer made later for another provider starts without one: set the
    // configuration first, and the callback again after a change of provider.
    static void SetFaceCallBack(IFaceCallBack* callback);
    // The JSON configuration: "data"."CurrentConfing" (1 or 2), the provider's
    // "data"."AliConfigdata" and "timestamp" (ms since 1970).
    static void SetFaceConfigData(const char* config);
    // Copies the I420 frame, writes it as a JPEG file at `jpegPath` on the
    // worker and sends it to the face service.
    static void AddFaceItemAndRun(const char* jpegPath, unsigned char* i420, int quality, int width, int height);
};

class SENSEVANE_API IntelligenceSpeechPlugin {
public:
    static void Init();
    static void SetSpeechCallBack(ISpeechCallBack* callback);
    static void SetSpeechConfigData(const char* config);
    // Waits for `inWav` to be readable, resamples it to 16 kHz 16-bit into
    // `outWav` and sends that file to the speech service.
    static void Sensevane(const char* inWav, const char* outWav);
};
