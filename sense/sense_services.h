// The two services behind the exports. Each owns one worker (CMyThread), a
// stack of items (the newest runs first) and the host's configuration. One
// service lock guards configuration, provider and recognizer; the worker takes
// a copy of the text and a shared reference to the recognizer per item, so a
// host call during a run can neither free the recognizer in use nor change
// the text being read.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "face_recognizers.h"
#include "my_thread.h"
#include "speech_recognizers.h"

class CFaceRecognition : public CMyThread, public ThreadItemCallBack {
public:
    // Frames wait in at most this many items; a new one drops the oldest (the
    // newest is processed first anyway).
    static const size_t kMaxItems = 8;
    // Frames above this many bytes are refused.
    static const uint64_t kMaxFrameBytes = 64ull * 1024 * 1024;

    static CFaceRecognition& GetInstance();

    void Init();
    void Reset();
    void SetCallBack(IFaceCallBack* callback);
    void SetConfigData(const char* config);
    void AddItem(const char* jpegPath, const unsigned char* i420, int quality, int width, int height);
    size_t QueuedItems();

    void BeforeRun(unsigned) override {}
    void AfterRun(unsigned) override;

protected:
    void Run() override;

private:
    struct FaceItem {
        std::wstring jpegPath;
        std::vector<unsigned char> frame;
        int quality = 0;
        int width = 0;
        int height = 0;
    };

    CFaceRecognition();
    // The recognizer for `provider`, replacing one made for another provider.
    // Caller holds m_serviceLock.
    std::shared_ptr<FaceRecognitionBase> _GetRecognizer(int provider);

    std::shared_ptr<FaceRecognitionBase> m_recognizer;
    int m_recognizerProvider = 2;
    int m_provider = 1;
    std::vector<FaceItem> m_items;
    std::mutex m_itemLock;
    std::string m_config;
    DWORD m_configTick = 0;
    std::mutex m_serviceLock;
};

class CSpeechRecognition : public CMyThread, public ThreadItemCallBack {
public:
    static CSpeechRecognition& GetInstance();

    void Init();
    void SetCallBack(ISpeechCallBack* callback);
    void SetConfigData(const char* config);
    void AddItem(const char* inWav, const char* outWav);

    void BeforeRun(unsigned) override {}
    void AfterRun(unsigned) override;

protected:
    void Run() override;

private:
    struct SpeechItem {
        std::wstring inWav;
        std::wstring outWav;
    };

    CSpeechRecognition();
    // Made once for the configured provider, then kept. Caller holds the lock.
    std::shared_ptr<SpeechRecognitionBase> _GetRecognizer();

    std::vector<SpeechItem> m_items;
    std::mutex m_itemLock;
    int m_provider = 1;
    std::string m_config;
    std::shared_ptr<SpeechRecognitionBase> m_recognizer;
    std::mutex m_serviceLock;
};
