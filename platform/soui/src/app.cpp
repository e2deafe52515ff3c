/*
 * Runs the UI thread's message loop and holds the application object that controls reach through
 * one global pointer. Construction settles the renderer and image decoder, registers the built-in
 * classes and opens the UI task queue, so it belongs on the thread that will later run the loop.
 * Pictures travel from the resource manager through the decoder into a cache that lives until the
 * application is destroyed. Work for the UI thread enters through PostSwndTask and PostUiTask,
 * which both hand it to the task queue.
 */
#include "platform/soui/app.h"

#include "platform/soui/controls.h"
#include "platform/soui/realwnd.h"
#include "common/guarded.h"
#include "common/ui_task_queue.h"
#include "platform/glog/glog.h"

#include <algorithm>

namespace SOUI {

namespace {
// Set by the constructor and cleared by the destructor. getSingleton dereferences it and so needs
// a living application; code that may run without one calls getSingletonPtr and tests for null.
SApplication* g_app = nullptr;
}  // namespace

// ---- message loop

int SMessageLoop::Run()
{
    // The state is reset on entry so that the same loop object can run again after it has ended.
    m_running = TRUE;
    m_quit = FALSE;
    m_quitMessage = false;
    int idleCount = 0;
    bool doIdle = true;
    MSG msg;
    while (!m_quit) {
        // PM_NOREMOVE only looks, so the message stays queued for GetMessageW below. OnIdle gets a
        // rising count and is called until it returns false or a message arrives; after that the
        // loop blocks instead of spinning.
        while (doIdle && !m_quit && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++))
                doIdle = false;
        }
        // OnIdle may have called Quit, and GetMessageW would then wait for one more message before
        // the loop could end.
        if (m_quit)
            break;
        BOOL r = GetMessageW(&msg, nullptr, 0, 0);
        if (r == -1)
            continue;
        // GetMessageW returns 0 for WM_QUIT, whose wParam carries the exit code given to
        // PostQuitMessage.
        if (r == 0) {
            m_quitMessage = true;
            m_quitCode = int(msg.wParam);
            break;
        }
        // A true result means the message has been consumed, so it is neither translated nor
        // dispatched.
        if (!PreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // idle work again once the queue empties, except after the loop's
        // own frequent paint and timer traffic
        if (msg.message != WM_PAINT && msg.message != WM_TIMER && msg.message != 0x0118 /*WM_SYSTIMER*/) {
            doIdle = true;
            idleCount = 0;
        }
    }
    m_running = FALSE;
    // Only a loop ended by WM_QUIT reports a code; one ended through Quit returns 0.
    return m_quitMessage ? m_quitCode : 0;
}

void SMessageLoop::Quit(int code)
{
    m_quit = TRUE;
    if (!m_quitMessage)
        m_quitCode = code;
    // The empty message wakes a GetMessageW that is blocking, so that the loop sees m_quit. It
    // goes to the calling thread, so Quit has to be called on the thread that runs the loop.
    PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
}

// ---- application

SApplication::SApplication(IRenderFactory* pRendFactory, HINSTANCE hInst, LPCWSTR pszHostClassName,
                           SObjectFactoryMgr* pObjFactory)
    : m_hInst(hInst), m_hostClass(pszHostClassName ? pszHostClassName : L"SOUIHOST"), m_renderFactory(pRendFactory),
      m_objFactory(pObjFactory ? pObjFactory : new SObjectFactoryMgr), m_ownsObjFactory(true)
{
    if (g_app)
        GLog::ErrorLog("SApplication: a second application object replaces the first");
    g_app = this;
    // Without a renderer from the caller the GDI one is used. Attach takes over the reference that
    // CreateRender_GDI handed out, while the decoder's own reference is released once the render
    // factory has been given it.
    if (!m_renderFactory) {
        SComMgr com;
        IObjRef* obj = nullptr;
        com.CreateRender_GDI(&obj);
        m_renderFactory.Attach(static_cast<IRenderFactory*>(obj));
        IObjRef* dec = nullptr;
        if (com.CreateImgDecoder(&dec)) {
            m_renderFactory->SetImgDecoderFactory(static_cast<IImgDecoderFactory*>(dec));
            dec->Release();
        }
    }
    // The built-in classes are registered in a factory supplied by the caller too, so layouts find
    // them either way.
    RegisterBuiltinClasses(*m_objFactory);
    SHostWnd::RegisterHostClass(hInst, m_hostClass);
    // the application's thread is the UI thread: tasks from elsewhere run here
    CUiTaskQueue& queue = CUiTaskQueue::GetInstance();
    // Remembers whether the queue was still closed, because the destructor may only close a queue
    // that this object opened. The question has to come before Init, which changes the answer.
    m_opensTaskQueue = !queue.IsOpen();
    if (!queue.Init()) {
        m_opensTaskQueue = false;
        GLog::ErrorLog("SApplication: the UI task queue could not be opened on this thread; posted tasks are dropped");
    }
}

SApplication::~SApplication()
{
    // The queue is closed first, so no queued task runs against an application that is already
    // half torn down.
    if (m_opensTaskQueue)
        CUiTaskQueue::GetInstance().Exit();  // queued tasks are dropped (and counted in the log)
    m_images.clear();
    m_realWndHandler = nullptr;
    m_msgLoopFactory = nullptr;
    // The flag is set for a factory passed to the constructor as well, so the caller hands over
    // ownership and must not delete it.
    if (m_ownsObjFactory)
        delete m_objFactory;
    // A later application object may have taken the pointer over; it must then stay as it is.
    if (g_app == this)
        g_app = nullptr;
}

SApplication& SApplication::getSingleton() { return *g_app; }
SApplication* SApplication::getSingletonPtr() { return g_app; }

BOOL SApplication::LoadSystemNamedResource(IResProvider* provider)
{
    if (!provider)
        return FALSE;
    // The system library's message box layout is the template until the
    // program sets its own.
    pugi::xml_document doc;
    std::string bytes;
    if (provider->GetRawBuffer(L"LAYOUT", L"XML_MESSAGEBOX", bytes) &&
        doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8) && !GetMsgTemplate()) {
        // SetMsgTemplate makes a deep copy, so the template outlives the local document.
        SetMsgTemplate(doc.first_child());
    }
    return TRUE;
}

void SApplication::InitXmlNamedID(const SNamedID* pNames, int nCount, BOOL)
{
    for (int i = 0; pNames && i < nCount; ++i) {
        wchar_t name[53] = {};
        // At most 52 characters are copied into a zeroed array of 53, which keeps the terminator
        // in place for longer names. A name that occurs again replaces the earlier ID.
        wcsncpy(name, pNames[i].strName, 52);
        m_namedIds[name] = pNames[i].nID;
    }
}

int SApplication::GetNamedID(LPCWSTR name) const
{
    auto it = m_namedIds.find(name);
    // 0 stands for an unknown name, so a name registered with ID 0 cannot be told apart from it.
    return it == m_namedIds.end() ? 0 : it->second;
}

const SImgFrames* SApplication::LoadImageFrames(const SStringW& resName)
{
    auto it = m_images.find(resName);
    // An empty entry records an earlier failure: the caller gets null without another load or
    // another log line.
    if (it != m_images.end())
        return it->second.frames.empty() ? nullptr : &it->second;
    // The entry is created before loading, so a missing picture leaves the empty entry that the
    // check above recognises.
    SImgFrames& frames = m_images[resName];
    SStringW type, name;
    std::string bytes;
    if (!SplitResName(resName, type, name) || !m_resMgr.GetRawBuffer(type, name, bytes)) {
        GLog::ErrorLogFmt("SApplication::LoadImage: image missing, name=%s", S_CW2A(resName).c_str());
        return nullptr;
    }
    IImgDecoderFactory* decoder = m_renderFactory ? m_renderFactory->GetImgDecoderFactory() : nullptr;
    if (!decoder || !decoder->DecodeImage(bytes.data(), bytes.size(), frames)) {
        GLog::ErrorLogFmt("SApplication::LoadImage: image not decoded, name=%s bytes=%d", S_CW2A(resName).c_str(),
                          int(bytes.size()));
        return nullptr;
    }
    return &frames;
}

SAutoRefPtr<IBitmap> SApplication::LoadImage(const SStringW& resName)
{
    const SImgFrames* f = LoadImageFrames(resName);
    return f ? f->frames[0] : SAutoRefPtr<IBitmap>();
}

BOOL SApplication::SetMsgTemplate(pugi::xml_node node)
{
    // The old template is freed before the copy is made, so the node must not belong to
    // m_msgTemplate itself. An empty node just clears the template.
    m_msgTemplate.reset();
    if (!node)
        return FALSE;
    m_msgTemplate.append_copy(node);
    return TRUE;
}

void SApplication::SetRealWndHandler(IRealWndHandler* handler) { m_realWndHandler = handler; }

SMessageLoop* SApplication::CreateMsgLoop()
{
    SMessageLoop* loop = nullptr;
    // A factory that fails or yields no loop is not fatal; the standard loop takes its place.
    if (m_msgLoopFactory && SUCCEEDED(m_msgLoopFactory->CreateMsgLoop(&loop)) && loop)
        return loop;
    return new SMessageLoop;
}

void SApplication::ReleaseMsgLoop(SMessageLoop* loop)
{
    if (!loop)
        return;
    if (m_msgLoopFactory)
        m_msgLoopFactory->DestoryMsgLoop(loop);
    else
        loop->Release();
}

int SApplication::Run(HWND hMainWnd)
{
    if (!hMainWnd || !IsWindow(hMainWnd)) {
        GLog::InfoLog("SApplication::Run: no main window; the loop does not start");
        return 0;
    }
    // The window and loop members are set only while the loop runs and are cleared again before
    // returning.
    m_mainWnd = hMainWnd;
    m_mainLoop = CreateMsgLoop();
    int code = m_mainLoop->Run();
    ReleaseMsgLoop(m_mainLoop);
    m_mainLoop = nullptr;
    m_mainWnd = nullptr;
    return code;
}

// ---- UI-thread tasks

bool SApplication::PostSwndTask(SWND swnd, std::function<void(SWindow*)> task)
{
    if (!task)
        return false;
    // The UI thread looks the element up again by its handle (handles are
    // never reused), so a task for an element destroyed meanwhile is dropped.
    auto alive = [swnd] {
        if (!swnd)
            return true;
        SWindow* target = SWindowMgr::GetWindow(swnd);
        if (target && !target->IsDestroyed())
            return true;
        GLog::InfoLogFmt("SApplication::DrainTasks: element %lu is gone; task dropped",
                         static_cast<unsigned long>(swnd));
        return false;
    };
    return CUiTaskQueue::GetInstance().Post(
        "SApplication::PostSwndTask",
        [swnd, fn = std::move(task)] {
            SWindow* target = swnd ? SWindowMgr::GetWindow(swnd) : nullptr;
            // The extra reference keeps the element's memory valid until the task returns, even if
            // the task removes the element from its window. A task posted with handle 0 belongs to
            // no element and receives null.
            SAutoRefPtr<SWindow> keep(target);
            fn(target);
        },
        alive);
}

bool SApplication::PostUiTask(std::function<void()> task)
{
    if (!task)
        return false;
    return CUiTaskQueue::GetInstance().Post("SApplication::PostUiTask", std::move(task));
}

// ---- built-in classes

void RegisterBuiltinClasses(SObjectFactoryMgr& mgr)
{
    // A control or skin class has to be registered before a layout or skin table can create it by
    // its class name.
    mgr.RegisterWindowClass<SWindow>();
    mgr.RegisterWindowClass<SStatic>();
    mgr.RegisterWindowClass<SImageWnd>();
    mgr.RegisterWindowClass<SButton>();
    mgr.RegisterWindowClass<SImageButton>();
    mgr.RegisterWindowClass<SCheckBox>();
    mgr.RegisterWindowClass<SRadioBox>();
    mgr.RegisterWindowClass<SProgress>();
    mgr.RegisterWindowClass<SGifPlayer>();
    mgr.RegisterWindowClass<SAnimateImgWnd>();
    mgr.RegisterWindowClass<SComboBox>();
    mgr.RegisterWindowClass<STileView>();
    mgr.RegisterWindowClass<SRichEdit>();
    mgr.RegisterWindowClass<SRealWnd>();
    mgr.RegisterSkinClass<SSkinImgList>();
    mgr.RegisterSkinClass<SSkinColorRect>();
    mgr.RegisterSkinClass<SSkinGif>();
    mgr.RegisterSkinClass<SSkinAPNG>();
}

// ---- rich-edit menu

SRicheditMenuDef& SRicheditMenuDef::getSingleton()
{
    static SRicheditMenuDef def;
    return def;
}

void SRicheditMenuDef::SetMenuXml(pugi::xml_node node)
{
    // The menu is kept as a private copy, so the caller's document may go away. An empty node
    // leaves no menu definition.
    m_doc.reset();
    if (node)
        m_doc.append_copy(node);
}

}  // namespace SOUI
