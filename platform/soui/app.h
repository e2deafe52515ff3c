// The application object, message loops, message box and start-up helpers.
#pragma once

#include "platform/soui/host_wnd.h"
#include "platform/soui/render.h"
#include "platform/soui/res_provider.h"
#include "platform/soui/skin_pool.h"

#include <deque>
#include <functional>
#include <map>

namespace SOUI {

struct IRealWndHandler;

class SMessageLoop : public TObjRefImpl<IObjRef> {
public:
    // Runs until WM_QUIT (its code is returned) or Quit. When the queue runs
    // empty, OnIdle is called with a growing count until it answers FALSE;
    // then the loop waits for the next message.
    int Run();
    // Ends Run after the current message (from the loop's thread).
    void Quit(int code = 0);
    BOOL IsRunning() const { return m_running; }
    // Whether Run ended on WM_QUIT (a nested loop passes it on), and its code.
    bool QuitMessageSeen() const { return m_quitMessage; }
    int QuitMessageCode() const { return m_quitCode; }
    virtual BOOL OnIdle(int nIdleCount) { return FALSE; }
    // True when the message was handled and must not be dispatched.
    virtual BOOL PreTranslateMessage(MSG* pMsg) { return FALSE; }

private:
    BOOL m_running = FALSE;
    BOOL m_quit = FALSE;
    bool m_quitMessage = false;
    int m_quitCode = 0;
};

struct IMsgLoopFactory : IObjRef {
    virtual HRESULT CreateMsgLoop(SMessageLoop** ppMsgLoop) = 0;
    virtual void DestoryMsgLoop(SMessageLoop* pMsgLoop) = 0;
};

// Named control ids handed over at start-up.
struct SNamedID {
    wchar_t strName[52];
    int nID;
};

class SApplication {
public:
    // Exactly one per process, made on the UI thread. pRendFactory may be
    // null for a GDI factory of the kit's own.
    SApplication(IRenderFactory* pRendFactory, HINSTANCE hInst, LPCWSTR pszHostClassName = L"SOUIHOST",
                 SObjectFactoryMgr* pObjFactory = nullptr);
    ~SApplication();
    SApplication(const SApplication&) = delete;
    SApplication& operator=(const SApplication&) = delete;

    static SApplication& getSingleton();
    static SApplication* getSingletonPtr();

    HINSTANCE GetInstance() const { return m_hInst; }
    const SStringW& GetHostClassName() const { return m_hostClass; }
    IRenderFactory* GetRenderFactory() { return m_renderFactory; }
    SResProviderMgr& GetResProviderMgr() { return m_resMgr; }
    SObjectFactoryMgr& GetObjFactoryMgr() { return *m_objFactory; }
    SSkinPool& GetSkinPool() { return m_skinPool; }

    void SetDefaultScale(int scale) { m_defaultScale = SSkinPool::NormalizeScale(scale); }
    int GetDefaultScale() const { return m_defaultScale; }

    template <class T>
    bool RegisterWindowClass()
    {
        return m_objFactory->RegisterWindowClass<T>();
    }
    template <class T>
    bool RegisterSkinClass()
    {
        return m_objFactory->RegisterSkinClass<T>();
    }

    void AddResProvider(IResProvider* provider, LPCWSTR pszUidef = L"uidef:xml_init")
    {
        m_resMgr.AddResProvider(provider, pszUidef);
    }
    // The system resources (default message box layout etc.) of a provider.
    BOOL LoadSystemNamedResource(IResProvider* provider);
    void InitXmlNamedID(const SNamedID* pNames, int nCount, BOOL bSorted);
    int GetNamedID(LPCWSTR name) const;
    BOOL LoadXmlDocument(pugi::xml_document& doc, LPCWSTR name, LPCWSTR type)
    {
        return m_resMgr.LoadXmlDocument(doc, name, type);
    }
    // Decoded picture by resource name ("PNG:IMG_X"), cached; null when missing.
    const SImgFrames* LoadImageFrames(const SStringW& resName);
    SAutoRefPtr<IBitmap> LoadImage(const SStringW& resName);

    // The message-box layout (a copy of the node is kept).
    BOOL SetMsgTemplate(pugi::xml_node node);
    pugi::xml_node GetMsgTemplate() { return m_msgTemplate.first_child(); }

    void SetRealWndHandler(IRealWndHandler* handler);
    IRealWndHandler* GetRealWndHandler() { return m_realWndHandler; }
    void SetMsgLoopFactory(IMsgLoopFactory* factory) { m_msgLoopFactory = factory; }
    // A loop from the factory (or a plain one); release with ReleaseMsgLoop.
    SMessageLoop* CreateMsgLoop();
    void ReleaseMsgLoop(SMessageLoop* loop);
    SMessageLoop* GetMsgLoop() { return m_mainLoop; }

    // Runs the message loop until hMainWnd is destroyed; returns the loop's code.
    int Run(HWND hMainWnd);
    HWND GetMainWnd() const { return m_mainWnd; }

    // Posting a task is the one way onto the UI thread: the kit's elements and
    // hosts are used on the UI thread only (debug builds log and assert when
    // SetAttribute, Invalidate or SHostWnd::Create are called elsewhere). Both
    // calls below queue into the process's one UI-thread task queue
    // (common/ui_task_queue.h), which programs without the kit use directly.
    //
    // From any thread: runs task on the UI thread with the element of that
    // handle, only if it still exists then (otherwise the task is dropped
    // with a log line). False when the request could not be queued (the task
    // is then dropped and freed, with a log line).
    bool PostSwndTask(SWND swnd, std::function<void(SWindow*)> task);
    // From any thread: runs task on the UI thread.
    bool PostUiTask(std::function<void()> task);

private:
    HINSTANCE m_hInst;
    SStringW m_hostClass;
    SAutoRefPtr<IRenderFactory> m_renderFactory;
    SResProviderMgr m_resMgr;
    SObjectFactoryMgr* m_objFactory;
    bool m_ownsObjFactory;
    SSkinPool m_skinPool;
    int m_defaultScale = 100;
    std::map<SStringW, int> m_namedIds;
    std::map<SStringW, SImgFrames> m_images;
    pugi::xml_document m_msgTemplate;
    SAutoRefPtr<IRealWndHandler> m_realWndHandler;
    SAutoRefPtr<IMsgLoopFactory> m_msgLoopFactory;
    SMessageLoop* m_mainLoop = nullptr;
    HWND m_mainWnd = nullptr;
    bool m_opensTaskQueue = false;  // this object opened the UI task queue and closes it
};

// Registers the kit's built-in element and skin classes.
void RegisterBuiltinClasses(SObjectFactoryMgr& mgr);

// A message box from the application's template ("msgtext", "msgtitle",
// "msgicon", "button1st".."button3rd"), or the kit's own layout when no
// template is set. Returns IDOK, IDCANCEL, IDYES, ...
INT_PTR SMessageBox(HWND hParent, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

// The edit menu of rich edits (kept for the rich-edit control).
class SRicheditMenuDef {
public:
    static SRicheditMenuDef& getSingleton();
    void SetMenuXml(pugi::xml_node node);
    pugi::xml_node GetMenuXml() { return m_doc.first_child(); }

private:
    pugi::xml_document m_doc;
};

}  // namespace SOUI
