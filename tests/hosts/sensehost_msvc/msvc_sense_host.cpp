#include "tests/hosts/sensehost_msvc/msvc_sense_host.h"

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
