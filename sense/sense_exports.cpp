// The exported functions: each hands its call to its service and lets no
// exception reach the host.
#include <exception>

#include "platform/glog/glog.h"
#include "sense/sense_plugin.h"
#include "sense/sense_services.h"

namespace {

template <typename Body>
void Guarded(const char* name, Body body)
{
    try {
        body();
    } catch (const std::exception& e) {
        GLog::InfoLogFmt("%s: exception=%s", name, e.what());
    } catch (...) {
        GLog::InfoLogFmt("%s: unknown exception", name);
    }
}

}  // namespace

void IntelligenceFacePlugin::Init()
{
    Guarded("IntelligenceFacePlugin::Init", [] { CFaceRecognition::GetInstance().Init(); });
}

void IntelligenceFacePlugin::Reset()
{
    Guarded("IntelligenceFacePlugin::Reset", [] { CFaceRecognition::GetInstance().Reset(); });
}

void IntelligenceFacePlugin::SetFaceCallBack(IFaceCallBack* callback)
{
    Guarded("IntelligenceFacePlugin::SetFaceCallBack", [=] { CFaceRecognition::GetInstance().SetCallBack(callback); });
}

void IntelligenceFacePlugin::SetFaceConfigData(const char* config)
{
    Guarded("IntelligenceFacePlugin::SetFaceConfigData",
            [=] { CFaceRecognition::GetInstance().SetConfigData(config); });
}

void IntelligenceFacePlugin::AddFaceItemAndRun(const char* jpegPath, unsigned char* i420, int quality, int width,
                                               int height)
{
    Guarded("IntelligenceFacePlugin::AddFaceItemAndRun",
            [=] { CFaceRecognition::GetInstance().AddItem(jpegPath, i420, quality, width, height); });
}

void IntelligenceSpeechPlugin::Init()
{
    Guarded("IntelligenceSpeechPlugin::Init", [] { CSpeechRecognition::GetInstance().Init(); });
}

void IntelligenceSpeechPlugin::SetSpeechCallBack(ISpeechCallBack* callback)
{
    Guarded("IntelligenceSpeechPlugin::SetSpeechCallBack",
            [=] { CSpeechRecognition::GetInstance().SetCallBack(callback); });
}

void IntelligenceSpeechPlugin::SetSpeechConfigData(const char* config)
{
    Guarded("IntelligenceSpeechPlugin::SetSpeechConfigData",
            [=] { CSpeechRecognition::GetInstance().SetConfigData(config); });
}

void IntelligenceSpeechPlugin::Sensevane(const char* inWav, const char* outWav)
{
    Guarded("IntelligenceSpeechPlugin::Sensevane", [=] { CSpeechRecognition::GetInstance().AddItem(inWav, outWav); });
}
