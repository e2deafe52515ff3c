// The speech recognizer of provider 1 and its REST transfer.
#pragma once

#include <atomic>
#include <string>

#include "sense/core/sense_json.h"
#include "sense/sense_plugin.h"

class SpeechRecognitionBase {
public:
    virtual ~SpeechRecognitionBase() = default;
    virtual void Recognize(const std::wstring& wavPath) = 0;
    virtual void SetConfig(const std::string& config) = 0;

    void SetCallBack(ISpeechCallBack* callback) { m_callback = callback; }
    // Calls the host's callback when one is set; nothing escapes into the worker.
    void OnResult(bool recognised, const std::string& text);

protected:
    std::atomic<ISpeechCallBack*> m_callback{nullptr};
};

class CSpeechRecognitionByAli : public SpeechRecognitionBase {
public:
    void Recognize(const std::wstring& wavPath) override;
    void SetConfig(const std::string& config) override;

private:
    sense::AliSpeechConfig m_config;
};

class CRestfulAsrByAli {
public:
    // POSTs the whole WAV file; 0 with the answer in `response`, -1 on failure.
    static int sendAsrRequest(const std::string& url, const std::string& token, const std::wstring& wavPath,
                              std::string& response, long timeoutSec);
};
