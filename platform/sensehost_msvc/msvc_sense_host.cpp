/*
 * Loads a DLL, binds nine exports by their Microsoft-decorated names and collects what the two
 * callbacks deliver. Load must succeed before the bound pointers are used; the name table it
 * indexes is chosen by target width. The callbacks append to m_faces and m_speech under m_lock,
 * then signal m_arrived, on which the Wait methods sleep. Readers take copies under the same lock,
 * so results may keep arriving while a caller looks at them.
 */
#include "platform/sensehost_msvc/msvc_sense_host.h"

#include <chrono>

// Microsoft's decoration of the static members: "?Member@Class@@SAX<args>Z",
// S = public static, A = __cdecl, X = void result; pointers carry E (__ptr64)
// on x64. A repeated argument type is written as a back-reference ("0").
#if defined(_WIN64)
const char* const kSensevaneMsvcNames[9] = {
    "?Init@IntelligenceFacePlugin@@SAXXZ",
    "?Reset@IntelligenceFacePlugin@@SAXXZ",
    "?SetFaceCallBack@IntelligenceFacePlugin@@SAXPEAVIFaceCallBack@@@Z",
    "?SetFaceConfigData@IntelligenceFacePlugin@@SAXPEBD@Z",
    "?AddFaceItemAndRun@IntelligenceFacePlugin@@SAXPEBDPEAEHHH@Z",
    "?Init@IntelligenceSpeechPlugin@@SAXXZ",
    "?SetSpeechCallBack@IntelligenceSpeechPlugin@@SAXPEAVISpeechCallBack@@@Z",
    "?SetSpeechConfigData@IntelligenceSpeechPlugin@@SAXPEBD@Z",
    "?Sensevane@IntelligenceSpeechPlugin@@SAXPEBD0@Z",
};
#else
// Same order as the 64-bit table, because Load picks names by index. Only the pointer codes
// differ: PEBD there is PBD here.
const char* const kSensevaneMsvcNames[9] = {
    "?Init@IntelligenceFacePlugin@@SAXXZ",
    "?Reset@IntelligenceFacePlugin@@SAXXZ",
    "?SetFaceCallBack@IntelligenceFacePlugin@@SAXPAVIFaceCallBack@@@Z",
    "?SetFaceConfigData@IntelligenceFacePlugin@@SAXPBD@Z",
    "?AddFaceItemAndRun@IntelligenceFacePlugin@@SAXPBDPAEHHH@Z",
    "?Init@IntelligenceSpeechPlugin@@SAXXZ",
    "?SetSpeechCallBack@IntelligenceSpeechPlugin@@SAXPAVISpeechCallBack@@@Z",
    "?SetSpeechConfigData@IntelligenceSpeechPlugin@@SAXPBD@Z",
    "?Sensevane@IntelligenceSpeechPlugin@@SAXPBD0@Z",
};
#endif

namespace {

// Looks up one export and leaves fn null and error filled when it is absent. The cast checks
// nothing, so each name must be paired with a member of the matching signature.
template <typename Fn>
bool Resolve(HMODULE module, const char* name, Fn& fn, std::string& error)
{
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!fn)
        error = std::string("missing export ") + name;
    return fn != nullptr;
}

}  // namespace

bool CMsvcSenseHost::Load(const std::wstring& dllPath, std::string& error)
{
    m_module = LoadLibraryW(dllPath.c_str());
    if (!m_module) {
        error = "LoadLibrary failed, error " + std::to_string(GetLastError());
        return false;
    }
    const char* const* n = kSensevaneMsvcNames;
    // The && chain stops at the first missing name, so error names that one and the later members
    // are not assigned. The module stays loaded in that case.
    return Resolve(m_module, n[0], m_faceInit, error) && Resolve(m_module, n[1], m_faceReset, error) &&
        Resolve(m_module, n[2], m_setFaceCallBack, error) && Resolve(m_module, n[3], m_setFaceConfig, error) &&
        Resolve(m_module, n[4], m_addFaceItem, error) && Resolve(m_module, n[5], m_speechInit, error) &&
        Resolve(m_module, n[6], m_setSpeechCallBack, error) && Resolve(m_module, n[7], m_setSpeechConfig, error) &&
        Resolve(m_module, n[8], m_sensevane, error);
}

// Keeps the order of the name table, so index 4 is AddFaceItemAndRun in both.
std::vector<const void*> CMsvcSenseHost::Functions() const
{
    auto address = [](auto fn) { return reinterpret_cast<const void*>(fn); };
    return {address(m_faceInit),          address(m_faceReset),       address(m_setFaceCallBack),
            address(m_setFaceConfig),     address(m_addFaceItem),     address(m_speechInit),
            address(m_setSpeechCallBack), address(m_setSpeechConfig), address(m_sensevane)};
}

void CMsvcSenseHost::OnFaceResult(int errorCode, int faceCount, int left, int top, int height, int width)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_faces.push_back(MsvcFaceResult{GetCurrentThreadId(), errorCode, faceCount, left, top, height, width});
    }
    // Signalled after the lock is released, so a woken waiter need not block on it again.
    m_arrived.notify_all();
}

void CMsvcSenseHost::OnSpeechResult(bool recognised, const char* text)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A null text is recorded as an empty string.
        m_speech.push_back(MsvcSpeechResult{GetCurrentThreadId(), recognised, text ? text : ""});
    }
    m_arrived.notify_all();
}

std::vector<MsvcFaceResult> CMsvcSenseHost::FaceResults()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_faces;
}

std::vector<MsvcSpeechResult> CMsvcSenseHost::SpeechResults()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_speech;
}

bool CMsvcSenseHost::WaitForFaceResults(size_t count, DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate is tested before sleeping and after each wake, and its last value is returned.
    // count is a total that includes stored results: with one stored and count 2, one more arrival
    // gives true.
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_faces.size() >= count; });
}

bool CMsvcSenseHost::WaitForSpeechResults(size_t count, DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Face results signal m_arrived too; the predicate sends this waiter back to sleep when no
    // speech result came.
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_speech.size() >= count; });
}
