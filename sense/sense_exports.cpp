// The exported functions: each hands its call to its service and lets no
// exception reach the host.
#include "common/guarded.h"
#include "sense/sense_plugin.h"
#include "sense/sense_services.h"

void IntelligenceFacePlugin::Init()
{
    // GetInstance is called inside the guarded lambda, so an exception while the service is first
    // built is caught as well.
    RunGuarded("IntelligenceFacePlugin::Init", [] { CFaceRecognition::GetInstance().Init(); });
}

void IntelligenceFacePlugin::Reset()
{
    RunGuarded("IntelligenceFacePlugin::Reset", [] { CFaceRecognition::GetInstance().Reset(); });
}

void IntelligenceFacePlugin::SetFaceCallBack(IFaceCallBack* callback)
{
    // The pointer is kept by the current provider's recognizer, not by the service: when the
    // provider has no recognizer, the call only logs an error and the callback is not stored.
    RunGuarded("IntelligenceFacePlugin::SetFaceCallBack",
               [=] { CFaceRecognition::GetInstance().SetCallBack(callback); });
}

void IntelligenceFacePlugin::SetFaceConfigData(const char* config)
{
    // The lambda captures the bare pointer. SetConfigData copies the text before it returns and
    // treats null as empty text.
    RunGuarded("IntelligenceFacePlugin::SetFaceConfigData",
               [=] { CFaceRecognition::GetInstance().SetConfigData(config); });
}

void IntelligenceFacePlugin::AddFaceItemAndRun(const char* jpegPath, unsigned char* i420, int quality, int width,
                                               int height)
{
    // Only the pointers are captured here, not the pixels. AddItem copies the frame and the path
    // before it returns, so the host may then reuse its buffer.
    RunGuarded("IntelligenceFacePlugin::AddFaceItemAndRun",
               [=] { CFaceRecognition::GetInstance().AddItem(jpegPath, i420, quality, width, height); });
}

void IntelligenceSpeechPlugin::Init()
{
    RunGuarded("IntelligenceSpeechPlugin::Init", [] { CSpeechRecognition::GetInstance().Init(); });
}

void IntelligenceSpeechPlugin::SetSpeechCallBack(ISpeechCallBack* callback)
{
    RunGuarded("IntelligenceSpeechPlugin::SetSpeechCallBack",
               [=] { CSpeechRecognition::GetInstance().SetCallBack(callback); });
}

void IntelligenceSpeechPlugin::SetSpeechConfigData(const char* config)
{
    RunGuarded("IntelligenceSpeechPlugin::SetSpeechConfigData",
               [=] { CSpeechRecognition::GetInstance().SetConfigData(config); });
}

void IntelligenceSpeechPlugin::Sensevane(const char* inWav, const char* outWav)
{
    // This returns once the paths are queued. The wait for the input, the resampling and the
    // recognition follow on the worker.
    RunGuarded("IntelligenceSpeechPlugin::Sensevane",
               [=] { CSpeechRecognition::GetInstance().AddItem(inWav, outWav); });
}
