// A host of Sensevane.dll as an outside program would be: it loads the DLL,
// finds the exports by name (GCC's names by default, or another table such as
// the MSVC-decorated one), registers both callbacks and records every result
// together with the thread that delivered it.
#pragma once

#include <windows.h>

#include <condition_variable>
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

// The exported names as this build's compiler writes them (GCC's mangling of
// the static members), in the order of the members of sense_plugin.h.
extern const char* const kSensevaneExportNames[9];

class CSenseHost : public IFaceCallBack, public ISpeechCallBack {
public:
    CSenseHost() = default;
    CSenseHost(const CSenseHost&) = delete;
    CSenseHost& operator=(const CSenseHost&) = delete;

    // Loads the DLL and resolves the nine exports by `names` (in the order of
    // the members of sense_plugin.h); false (with the missing name in
    // `error`) when one is absent.
    bool Load(const std::wstring& dllPath, std::string& error, const char* const (&names)[9]);
    bool Load(const std::wstring& dllPath, std::string& error) { return Load(dllPath, error, kSensevaneExportNames); }
    // FreeLibrary; true when it returned (the DLL may stay mapped while its
    // workers hold it).
    bool Unload();
    HMODULE Module() const { return m_module; }
    // The address each name resolved to, in the order of the names.
    std::vector<const void*> Functions() const;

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
    // The static members are plain functions for the host: __cdecl on x86.
    using VoidFn = void(__cdecl*)();
    using FaceCallBackFn = void(__cdecl*)(IFaceCallBack*);
    using TextFn = void(__cdecl*)(const char*);
    using AddFaceItemFn = void(__cdecl*)(const char*, unsigned char*, int, int, int);
    using SpeechCallBackFn = void(__cdecl*)(ISpeechCallBack*);
    using TwoTextsFn = void(__cdecl*)(const char*, const char*);

    HMODULE m_module = nullptr;
    VoidFn m_faceInit = nullptr;
    VoidFn m_faceReset = nullptr;
    FaceCallBackFn m_setFaceCallBack = nullptr;
    TextFn m_setFaceConfig = nullptr;
    AddFaceItemFn m_addFaceItem = nullptr;
    VoidFn m_speechInit = nullptr;
    SpeechCallBackFn m_setSpeechCallBack = nullptr;
    TextFn m_setSpeechConfig = nullptr;
    TwoTextsFn m_sensevane = nullptr;

    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<FaceResult> m_faces;
    std::vector<SpeechResult> m_speech;
};
