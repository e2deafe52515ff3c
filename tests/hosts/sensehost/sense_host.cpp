/*
 * Binds nine exports of a loaded DLL to typed function pointers and collects what the DLL reports
 * back. Load must succeed before the header's wrappers call through those pointers, and a callback
 * has to be registered before results reach the On... methods. These append to two vectors under
 * one mutex and signal one condition variable, on which the Wait... methods sleep. Results are
 * never removed, so the counts waited for are totals since the host was created.
 */
#include "tests/hosts/sensehost/sense_host.h"

#include <chrono>

// Load and Functions go by index, so the order matters as much as the spelling.
const char* const kSensevaneExportNames[9] = {
    "_ZN22IntelligenceFacePlugin4InitEv",
    "_ZN22IntelligenceFacePlugin5ResetEv",
    "_ZN22IntelligenceFacePlugin15SetFaceCallBackEP13IFaceCallBack",
    "_ZN22IntelligenceFacePlugin17SetFaceConfigDataEPKc",
    "_ZN22IntelligenceFacePlugin17AddFaceItemAndRunEPKcPhiii",
    "_ZN24IntelligenceSpeechPlugin4InitEv",
    "_ZN24IntelligenceSpeechPlugin17SetSpeechCallBackEP15ISpeechCallBack",
    "_ZN24IntelligenceSpeechPlugin19SetSpeechConfigDataEPKc",
    "_ZN24IntelligenceSpeechPlugin9SensevaneEPKcS1_",
};

namespace {

// Fn is deduced from the member passed in; nothing checks that the export really has that
// signature. The error text is written only on failure.
template <typename Fn>
bool Resolve(HMODULE module, const char* name, Fn& fn, std::string& error)
{
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!fn)
        error = std::string("missing export ") + name;
    return fn != nullptr;
}

}  // namespace

bool CSenseHost::Load(const std::wstring& dllPath, std::string& error, const char* const (&names)[9])
{
    m_module = LoadLibraryW(dllPath.c_str());
    if (!m_module) {
        error = "LoadLibrary failed, error " + std::to_string(GetLastError());
        return false;
    }
    const char* const* n = names;
    // Stops at the first missing name, leaving the later pointers null. The module stays loaded
    // even then, until Unload.
    return Resolve(m_module, n[0], m_faceInit, error) && Resolve(m_module, n[1], m_faceReset, error) &&
        Resolve(m_module, n[2], m_setFaceCallBack, error) && Resolve(m_module, n[3], m_setFaceConfig, error) &&
        Resolve(m_module, n[4], m_addFaceItem, error) && Resolve(m_module, n[5], m_speechInit, error) &&
        Resolve(m_module, n[6], m_setSpeechCallBack, error) && Resolve(m_module, n[7], m_setSpeechConfig, error) &&
        Resolve(m_module, n[8], m_sensevane, error);
}

std::vector<const void*> CSenseHost::Functions() const
{
    auto address = [](auto fn) { return reinterpret_cast<const void*>(fn); };
    return {address(m_faceInit),          address(m_faceReset),       address(m_setFaceCallBack),
            address(m_setFaceConfig),     address(m_addFaceItem),     address(m_speechInit),
            address(m_setSpeechCallBack), address(m_setSpeechConfig), address(m_sensevane)};
}

bool CSenseHost::Unload()
{
    // Nothing loaded counts as success, so a second call is harmless. The function pointers keep
    // their old values and must not be called afterwards.
    if (!m_module)
        return true;
    const bool ok = FreeLibrary(m_module) != FALSE;
    m_module = nullptr;
    return ok;
}

void CSenseHost::OnFaceResult(int errorCode, int faceCount, int left, int top, int height, int width)
{
    {
        // The inner scope frees the lock before notifying, so a woken waiter does not run straight
        // into it.
        std::lock_guard<std::mutex> lock(m_lock);
        m_faces.push_back(FaceResult{GetCurrentThreadId(), errorCode, faceCount, left, top, height, width});
    }
    m_arrived.notify_all();
}

void CSenseHost::OnSpeechResult(bool recognised, const char* text)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The text is copied, with null stored as an empty string, so the record does not depend
        // on the caller's buffer.
        m_speech.push_back(SpeechResult{GetCurrentThreadId(), recognised, text ? text : ""});
    }
    m_arrived.notify_all();
}

std::vector<FaceResult> CSenseHost::FaceResults()
{
    // Returns a copy made under the lock, so the caller can walk it while more results arrive.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_faces;
}

std::vector<SpeechResult> CSenseHost::SpeechResults()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_speech;
}

bool CSenseHost::WaitForFaceResults(size_t count, DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The condition is tested before sleeping, so results already in count and a count of 0
    // returns at once. It is tested again on each wake, since speech results signal the same
    // variable.
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_faces.size() >= count; });
}

bool CSenseHost::WaitForSpeechResults(size_t count, DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_speech.size() >= count; });
}
