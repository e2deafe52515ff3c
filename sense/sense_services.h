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

#include "sense/face_recognizers.h"
#include "sense/my_thread.h"
#include "sense/speech_recognizers.h"

// What both services share: the singleton, the worker's item stack and its
// lock, and the host's provider, configuration and callback under the service
// lock. `Service` names itself in log lines (kName) and gives the recognizer
// for the configured provider (_GetRecognizer, caller holds m_serviceLock).
template <class Service, class Item, class Recognizer, class Callback>
class CRecognitionService : public CMyThread, public ThreadItemCallBack {
public:
    static Service& GetInstance();

    void Init();
    void SetCallBack(Callback* callback);
    void SetConfigData(const char* config);
    size_t QueuedItems();

    void BeforeRun(unsigned) override {}
    void AfterRun(unsigned) override;

protected:
    CRecognitionService();
    // Called by SetConfigData with m_serviceLock held, after the text is kept.
    virtual void OnConfigData() {}
    // Moves the newest queued item into `item`; false when none is queued.
    bool TakeNewestItem(Item& item);

    std::vector<Item> m_items;
    std::mutex m_itemLock;
    int m_provider = 1;
    std::string m_config;
    std::mutex m_serviceLock;
};

struct FaceItem {
    std::wstring jpegPath;
    std::vector<unsigned char> frame;
    int quality = 0;
    int width = 0;
    int height = 0;
};

class CFaceRecognition : public CRecognitionService<CFaceRecognition, FaceItem, FaceRecognitionBase, IFaceCallBack> {
public:
    static constexpr const char* kName = "CFaceRecognition";
    // Frames wait in at most this many items; a new one drops the oldest (the
    // newest is processed first anyway).
    static const size_t kMaxItems = 8;
    // Frames above this many bytes are refused.
    static const uint64_t kMaxFrameBytes = 64ull * 1024 * 1024;

    void Reset();
    void AddItem(const char* jpegPath, const unsigned char* i420, int quality, int width, int height);

protected:
    void Run() override;
    void OnConfigData() override;

private:
    friend class CRecognitionService<CFaceRecognition, FaceItem, FaceRecognitionBase, IFaceCallBack>;

    CFaceRecognition() = default;
    // The recognizer for the configured provider, replacing one made for
    // another provider. Caller holds m_serviceLock.
    std::shared_ptr<FaceRecognitionBase> _GetRecognizer();

    std::shared_ptr<FaceRecognitionBase> m_recognizer;
    int m_recognizerProvider = 2;
    DWORD m_configTick = 0;
};

struct SpeechItem {
    std::wstring inWav;
    std::wstring outWav;
};

class CSpeechRecognition
    : public CRecognitionService<CSpeechRecognition, SpeechItem, SpeechRecognitionBase, ISpeechCallBack> {
public:
    static constexpr const char* kName = "CSpeechRecognition";

    void AddItem(const char* inWav, const char* outWav);

protected:
    void Run() override;

private:
    friend class CRecognitionService<CSpeechRecognition, SpeechItem, SpeechRecognitionBase, ISpeechCallBack>;

    CSpeechRecognition() = default;
    // Made once for the configured provider, then kept. Caller holds the lock.
    std::shared_ptr<SpeechRecognitionBase> _GetRecognizer();

    std::shared_ptr<SpeechRecognitionBase> m_recognizer;
};
