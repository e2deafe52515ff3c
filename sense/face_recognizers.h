// The face recognizers: provider 1 signs a JSON request of its own, provider 2
// goes through the vendor's client kit. Both run on the face worker only;
// the host may replace the callback at any time.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "sense/core/sense_json.h"
#include "sense/sense_plugin.h"

class FaceRecognitionBase {
public:
    virtual ~FaceRecognitionBase() = default;
    virtual void Recognize(const std::wstring& jpegPath) = 0;
    virtual void SetConfig(const std::string& config) = 0;

    void SetCallBack(IFaceCallBack* callback) { m_callback = callback; }
    void SetConfigTick(DWORD tick) { m_configTick = tick; }

protected:
    // Calls the host's callback when one is set; nothing escapes into the worker.
    void OnResult(int errorCode, int faceCount, int left, int top, int height, int width);

    std::atomic<IFaceCallBack*> m_callback{nullptr};
    DWORD m_configTick = 0;
};

class CFaceRecognitionByAli : public FaceRecognitionBase {
public:
    void Recognize(const std::wstring& jpegPath) override;
    void SetConfig(const std::string& config) override;

private:
    sense::AliFaceConfig m_config;
};

class CFaceRecognitionByBaidu : public FaceRecognitionBase {
public:
    void Recognize(const std::wstring& jpegPath) override;
    // Its credentials are deployment settings, not part of the host's text.
    void SetConfig(const std::string&) override {}
};
