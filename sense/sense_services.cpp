/*
 * Queues the host's face and speech requests and works them off on one worker thread per service,
 * newest first. AddItem stores an item and triggers the worker; Run takes one item, prepares its
 * file and passes it to the provider's recognizer, and AfterRun triggers again while items remain.
 * m_itemLock guards the queue, and m_serviceLock guards the provider, the configuration and the
 * recognizer. Run copies what it needs under these locks and does the slow file and recognition
 * work without them, so host calls need not wait for it.
 */
#include "sense/sense_services.h"

#include "common/string_utils.h"
#include "platform/glog/glog.h"
#include "sense/core/jpeg_writer.h"
#include "sense/sense_files.h"
#include "sense/core/sense_json.h"
#include "sense/sense_settings.h"

namespace {

// "data"."CurrentConfing" of a configuration text; false when it is not JSON.
bool ReadProvider(const char* config, int& provider)
{
    Json::Value root;
    if (!sense::ParseJsonText(config, root))
        return false;
    provider = sense::ReadProviderNumber(root);
    return true;
}

}  // namespace

// ---- shared ----

template <class Service, class Item, class Recognizer, class Callback>
CRecognitionService<Service, Item, Recognizer, Callback>::CRecognitionService()
{
    // The service is its own item callback; this is what makes the worker call AfterRun and so
    // empty the queue.
    SetItemCallBack(this);
}

// Initialisation of a local static is thread-safe in C++11, so host threads that race on the first
// call get the same object.
template <class Service, class Item, class Recognizer, class Callback>
Service& CRecognitionService<Service, Item, Recognizer, Callback>::GetInstance()
{
    // Made on first use and kept until the process ends: a worker may still
    // run it after the host unloads the library (it holds the module).
    static Service* instance = new Service();
    return *instance;
}

template <class Service, class Item, class Recognizer, class Callback>
void CRecognitionService<Service, Item, Recognizer, Callback>::Init()
{
    // Start also returns true when the worker already runs, so a repeated Init merely triggers
    // again if items wait.
    if (!Start())
        return;
    // Items queued before Init run now.
    if (QueuedItems() > 0)
        Trigger();
}

template <class Service, class Item, class Recognizer, class Callback>
size_t CRecognitionService<Service, Item, Recognizer, Callback>::QueuedItems()
{
    std::lock_guard<std::mutex> lock(m_itemLock);
    return m_items.size();
}

template <class Service, class Item, class Recognizer, class Callback>
void CRecognitionService<Service, Item, Recognizer, Callback>::SetCallBack(Callback* callback)
{
    // _GetRecognizer reads m_provider and may replace m_recognizer, so every caller holds
    // m_serviceLock around it.
    std::lock_guard<std::mutex> lock(m_serviceLock);
    std::shared_ptr<Recognizer> recognizer = static_cast<Service*>(this)->_GetRecognizer();
    if (recognizer)
        recognizer->SetCallBack(callback);
    else
        GLog::ErrorLogFmt("%s::SetCallBack: no recognizer for provider %d", Service::kName, m_provider);
}

template <class Service, class Item, class Recognizer, class Callback>
void CRecognitionService<Service, Item, Recognizer, Callback>::SetConfigData(const char* config)
{
    const std::string text = config ? config : "";
    int provider = 0;
    // Parsing happens before the lock is taken, so a long text does not hold up the worker.
    const bool parsed = ReadProvider(text.c_str(), provider);
    std::lock_guard<std::mutex> lock(m_serviceLock);
    if (parsed)
        m_provider = provider;
    else
        GLog::ErrorLogFmt("%s::SetConfigData: configuration is not JSON, provider kept", Service::kName);
    // The new text replaces the old one even when it is not JSON; only the provider number
    // survives from before.
    m_config = text;
    // Called under the lock, so that whatever the service records here belongs to the text just
    // stored.
    OnConfigData();
    GLog::InfoLogFmt("%s::SetConfigData: provider=%d", Service::kName, m_provider);
}

template <class Service, class Item, class Recognizer, class Callback>
void CRecognitionService<Service, Item, Recognizer, Callback>::AfterRun(unsigned)
{
    // Triggers that arrive during a run merge into one pending flag, while a run takes only one
    // item. If three items are added during a run, the flag yields one run, and this check brings
    // the other two.
    if (QueuedItems() > 0)
        Trigger();
}

template <class Service, class Item, class Recognizer, class Callback>
bool CRecognitionService<Service, Item, Recognizer, Callback>::TakeNewestItem(Item& item)
{
    std::lock_guard<std::mutex> lock(m_itemLock);
    if (m_items.empty())
        return false;
    // The newest item leaves first: A, B and C queued together run as C, B, A.
    item = std::move(m_items.back());
    m_items.pop_back();
    return true;
}

// The template's members are defined only in this .cpp file, so each service needs its explicit
// instantiation here for other files to link.
template class CRecognitionService<CFaceRecognition, FaceItem, FaceRecognitionBase, IFaceCallBack>;
template class CRecognitionService<CSpeechRecognition, SpeechItem, SpeechRecognitionBase, ISpeechCallBack>;

// ---- face ----

void CFaceRecognition::Reset()
{
    // An item that Run has already taken is no longer in the queue and is finished normally.
    std::lock_guard<std::mutex> lock(m_itemLock);
    GLog::InfoLogFmt("CFaceRecognition::Reset: dropped %u items", static_cast<unsigned>(m_items.size()));
    m_items.clear();
}

// Run reads this tick under the same lock as the text, so the recognizer gets a matching pair.
void CFaceRecognition::OnConfigData() { m_configTick = GetTickCount(); }

std::shared_ptr<FaceRecognitionBase> CFaceRecognition::_GetRecognizer()
{
    const int provider = m_provider;
    // The recognizer is reused until the provider number changes. A Run that still holds the old
    // one keeps it alive through its shared_ptr. A number other than 1 or 2 gives null, which
    // callers must check.
    if (!m_recognizer || m_recognizerProvider != provider) {
        m_recognizer.reset();
        m_recognizerProvider = provider;
        if (provider == 1)
            m_recognizer = std::make_shared<CFaceRecognitionByAli>();
        else if (provider == 2)
            m_recognizer = std::make_shared<CFaceRecognitionByBaidu>();
    }
    return m_recognizer;
}

void CFaceRecognition::AddItem(const char* jpegPath, const unsigned char* i420, int quality, int width, int height)
{
    const uint64_t size = sense::I420FrameSize(width, height);
    // The size is compared as a 64-bit value before the cast to size_t below, so a huge frame
    // cannot be cut to a small one in a 32-bit process. An 8 x 8 frame takes 96 bytes.
    if (!i420 || !jpegPath || size == 0 || size > kMaxFrameBytes) {
        GLog::ErrorLogFmt("CFaceRecognition::AddItem: frame ignored, width=%d, height=%d", width, height);
        return;
    }
    FaceItem item;
    try {
        item.frame.assign(i420, i420 + static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        GLog::ErrorLog("CFaceRecognition::AddItem: no memory for the frame copy");
        return;
    }
    item.jpegPath = Utf8ToWide(jpegPath);
    item.quality = quality;
    item.width = width;
    item.height = height;
    {
        std::lock_guard<std::mutex> lock(m_itemLock);
        // A full queue gives up its front item, the one that would have run last anyway.
        if (m_items.size() >= kMaxItems) {
            m_items.erase(m_items.begin());
            GLog::InfoLog("CFaceRecognition::AddItem: queue full, oldest frame dropped");
        }
        m_items.push_back(std::move(item));
    }
    // The item must be in the queue before the trigger, or the worker could wake and find nothing.
    // Before Init this call has no effect, and Init triggers for waiting items.
    Trigger();
}

void CFaceRecognition::Run()
{
    FaceItem item;
    // An empty queue is normal here, for example when Reset cleared it after the trigger.
    if (!TakeNewestItem(item))
        return;
    if (!WriteI420AsJpeg(item.jpegPath, item.frame.data(), item.quality, item.width, item.height))
        return;
    // The swap really frees the pixels, where clear() would keep the capacity, so no frame is held
    // in memory during the recognition.
    std::vector<unsigned char>().swap(item.frame);
    std::shared_ptr<FaceRecognitionBase> recognizer;
    std::string config;
    DWORD tick = 0;
    {
        std::lock_guard<std::mutex> lock(m_serviceLock);
        recognizer = _GetRecognizer();
        config = m_config;
        tick = m_configTick;
    }
    // Checked only after the JPEG is on disk, so the host gets its picture even without a
    // provider.
    if (!recognizer) {
        GLog::InfoLog("CFaceRecognition::Run: no face provider configured, JPEG written only");
        return;
    }
    recognizer->SetConfigTick(tick);
    recognizer->SetConfig(config);
    recognizer->Recognize(item.jpegPath);
}

// ---- speech ----

std::shared_ptr<SpeechRecognitionBase> CSpeechRecognition::_GetRecognizer()
{
    // Made by the first call that finds provider 1 and kept from then on; until then callers get
    // null.
    if (!m_recognizer && m_provider == 1)
        m_recognizer = std::make_shared<CSpeechRecognitionByAli>();
    return m_recognizer;
}

void CSpeechRecognition::AddItem(const char* inWav, const char* outWav)
{
    if (!inWav || !outWav) {
        GLog::ErrorLog("CSpeechRecognition::AddItem: null path ignored");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_itemLock);
        m_items.push_back(SpeechItem{Utf8ToWide(inWav), Utf8ToWide(outWav)});
    }
    Trigger();
}

void CSpeechRecognition::Run()
{
    SpeechItem item;
    if (!TakeNewestItem(item))
        return;
    std::shared_ptr<SpeechRecognitionBase> recognizer;
    std::string config;
    {
        std::lock_guard<std::mutex> lock(m_serviceLock);
        recognizer = _GetRecognizer();
        config = m_config;
    }
    const SenseSettings settings = LoadSenseSettings();
    if (!WaitForInputFile(item.inWav, settings.inputWaitMs, StopEvent())) {
        // A false wait means either a timeout or a stop. A stop ends the run without a result,
        // while a timeout reports a failed one to the recognizer, if there is one.
        if (StopEvent().IsSignalled()) {
            GLog::InfoLogFmt("CSpeechRecognition::Run: stopped while waiting for the input, path=%s",
                             WStringToUtf8(item.inWav).c_str());
            return;
        }
        GLog::ErrorLogFmt("CSpeechRecognition::Run: input not readable within %u ms, path=%s", settings.inputWaitMs,
                          WStringToUtf8(item.inWav).c_str());
        if (recognizer)
            recognizer->OnResult(false, std::string());
        return;
    }
    // The resampling comes before the recognizer check, so the output file is written even when no
    // provider is configured.
    const ResampleResult resampled = ResampleWavFile(item.inWav, item.outWav, 16000);
    if (!recognizer) {
        GLog::ErrorLog("CSpeechRecognition::Run: no speech provider configured");
        return;
    }
    // Only a file written for this item is recognised; an older file at the
    // output path would give a stale result.
    if (resampled != ResampleResult::kWritten) {
        recognizer->OnResult(false, std::string());
        return;
    }
    // Recognize gets the output path, not the input, so the recognizer works on the 16 kHz file
    // written above.
    recognizer->SetConfig(config);
    recognizer->Recognize(item.outWav);
}
