// A host as Microsoft's compiler sees it, for the sense_msvc_exports check
// only: clang compiles it for the MSVC ABI (x86 and x64) and lld-link links it
// against Sensevane.lib, so the names it imports are the ones an MSVC-built
// host asks the DLL for. It is linked, never run.
#include "sense/sense_plugin.h"

namespace {

// The callbacks keep one pointer, the vtable's, under either compiler.
static_assert(sizeof(IFaceCallBack) == sizeof(void*), "IFaceCallBack must hold only its vtable pointer");
static_assert(sizeof(ISpeechCallBack) == sizeof(void*), "ISpeechCallBack must hold only its vtable pointer");

// Constructed at run time (not constant-initialised), so that each compiler
// lays out the interfaces' own vtables too.
class CFaceSink : public IFaceCallBack {
public:
    CFaceSink() {}
    void OnFaceResult(int, int, int, int, int, int) override {}
};

class CSpeechSink : public ISpeechCallBack {
public:
    CSpeechSink() {}
    void OnSpeechResult(bool, const char*) override {}
};

CFaceSink g_face;
CSpeechSink g_speech;
unsigned char g_frame[8 * 8 * 3 / 2];

}  // namespace

#if defined(_MSC_VER)
// No C runtime is linked: the interfaces' vtables find their pure-call entry here.
extern "C" int __cdecl _purecall() { return 0; }
#endif

extern "C" int SensevaneHostEntry()
{
    IntelligenceFacePlugin::Init();
    IntelligenceFacePlugin::Reset();
    IntelligenceFacePlugin::SetFaceCallBack(&g_face);
    IntelligenceFacePlugin::SetFaceConfigData("{}");
    IntelligenceFacePlugin::AddFaceItemAndRun("frame.jpg", g_frame, 80, 8, 8);
    IntelligenceSpeechPlugin::Init();
    IntelligenceSpeechPlugin::SetSpeechCallBack(&g_speech);
    IntelligenceSpeechPlugin::SetSpeechConfigData("{}");
    IntelligenceSpeechPlugin::Sensevane("in.wav", "out.wav");
    return 0;
}
