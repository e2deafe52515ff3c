// A host of Sensevane.dll as an outside program would be: it loads the DLL,
// finds the exports by name, registers both callbacks and records every
// result together with the thread that delivered it.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sense/sense_plugin.h"

struct FaceResult {
    DWORD threadId = 0;
    int errorCode = 0, faceCount = 0, left = 0, top = 0, height = 0, width = 0;
};

struct SpeechResult {
    DWORD threadId = 0;
    bool recognised = false;
    std::string text;
};

class CSenseHost : public IFaceCallBack, public ISpeechCallBack {
public:
    CSenseHost() = default;
    CSenseHost(const CSenseHost&) = delete;
    CSenseHost& operator=(const CSenseHost&) = delete;

    // Loads the DLL and resolves the nine exports; false (with the missing
    // name in `error`) when one is absent.
    bool Load(const std::wstring& dllPath, std::string& error);
    // FreeLibrary; true when it returned (the DLL may stay mapped while its
    // workers hold it).
    bool Unload();
    HMODULE Module() const { return m_module; }

    // The exports.
    void FaceInit() { m_faceInit(); }
    void FaceReset() { m_faceReset(); }
    void SetFaceCallBack(IFaceCallBack* callback) { m_setFaceCallBack(callback); }
    void SetFaceCallBack() { m_setFaceCallBack(this); }
    void SetFaceConfigData(const std::string& config) { m_setFaceConfig(config.c_str()); }
    void AddFaceItemAndRun(const std::string& jpegPath, unsigned char* i420, int quality, int width, int height)
    {
        m_addFaceItem(jpegPath.c_str(), i420, quality, width, height);
    }
    void SpeechInit() { m_speechInit(); }
    void SetSpeechCallBack() { m_setSpeechCallBack(this); }
    void SetSpeechConfigData(const std::string& config) { m_setSpeechConfig(config.c_str()); }
    void Recognise(const std::string& inWav, const std::string& outWav) { m_sensevane(inWav.c_str(), outWav.c_str()); }

    // What arrived so far.
    std::vector<FaceResult> FaceResults();
    std::vector<SpeechResult> SpeechResults();
    // Waits until at least `count` results of the kind arrived or `timeoutMs` passed.
    bool WaitForFaceResults(size_t count, DWORD timeoutMs);
    bool WaitForSpeechResults(size_t count, DWORD timeoutMs);

    void OnFaceResult(int errorCode, int faceCount, int left, int top, int height, int width) override;
    void OnSpeechResult(bool recognised, const char* text) override;

private:
    bool _WaitFor(const std::function<bool()>& done, DWORD timeoutMs);

    HMODULE m_module = nullptr;
    void (*m_faceInit)() = nullptr;
    void (*m_faceReset)() = nullptr;
    void (*m_setFaceCallBack)(IFaceCallBack*) = nullptr;
    void (*m_setFaceConfig)(const char*) = nullptr;
    void (*m_addFaceItem)(const char*, unsigned char*, int, int, int) = nullptr;
    void (*m_speechInit)() = nullptr;
    void (*m_setSpeechCallBack)(ISpeechCallBack*) = nullptr;
    void (*m_setSpeechConfig)(const char*) = nullptr;
    void (*m_sensevane)(const char*, const char*) = nullptr;

    std::mutex m_lock;
    std::vector<FaceResult> m_faces;
    std::vector<SpeechResult> m_speech;
};

// The exported names as this build's compiler writes them (GCC's mangling of
// the static members), in the order of the members above.
extern const char* const kSensevaneExportNames[9];
