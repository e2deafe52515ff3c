// The work behind one item dialog: download the item's files over https into
// the download folder, check them, then run the item's install step, telling
// the dialog how far it got by posted window messages.
//
// A worker is a block that the dialog and the worker thread share (each holds
// a reference), so a thread that misses the dialog's bounded wait touches
// nothing the dialog freed: it reaches the dialog only through a copy of its
// window handle, and the dialog's stop raises flags that every wait and every
// transfer watches.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "client/software_item.h"
#include "common/scoped_handle.h"

// Private messages of the item dialogs (posted by the worker, wParam 0).
const UINT UM_INSTALL_STATE = WM_USER + 17;  // 1041: lParam the state (EInstallState)
const UINT UM_INSTALL_PROGRESS = WM_USER + 18;  // 1042: lParam the download percent, 0..100
const UINT UM_INSTALL_SCRIPTLOG = WM_USER + 20;  // 1044: the script's output waits in the worker
const UINT UM_INSTALL_STARTED = WM_USER + 21;  // 1045: the install step started (status 1 for the page)

enum EInstallState {
    kStateStarted = 0,
    kStateWaitTurn = 1,
    kStateSucceeded = 2,
    kStateFailed = 3,
    kStateDownloading = 5,
    kStateDownloaded = 6,
    kStateInstalling = 7,
};

// Where a worker looks things up; the defaults are the program's own.
struct SInstallWorkerSetup {
    std::wstring downloadFolder;  // with a trailing backslash
    bool requireDigests = false;
    int64_t maxDownloadBytes = 0;  // 0: no bound
    uint64_t maxExtractEntries = 100000;
    uint64_t maxExtractBytes = 8ull * 1024 * 1024 * 1024;

    // The download folder of the path manager and the [install] settings.
    static SInstallWorkerSetup FromSettings();
};

class CInstallWorker {
public:
    CInstallWorker(const CSoftwareItemInfo& item, HWND target, const SInstallWorkerSetup& setup);
    virtual ~CInstallWorker();
    CInstallWorker(const CInstallWorker&) = delete;
    CInstallWorker& operator=(const CInstallWorker&) = delete;

    // The download folder + the item's filename or batname; empty when the
    // name is empty.
    std::wstring GetFilePath() const;
    std::wstring GetBatPath() const;

    // Starts the thread, which holds its own reference to `self`. Posts state
    // 0 first; false (logged, state 3 posted) when no thread was started.
    static bool Start(const std::shared_ptr<CInstallWorker>& self, CScopedHandle& thread);
    // Clears the running flag and raises the abort flag: a transfer ends at
    // its next check (within about a second), a wait for a started program
    // within 100 ms. Any thread.
    void Stop();
    bool IsRunning() const { return m_running.load(); }

    // The script's output, taken once (UI thread, on UM_INSTALL_SCRIPTLOG):
    // false when there is none.
    bool TakeScriptOutput(std::string& output);

    // Workers whose block still exists (for tests: a stopped worker ends).
    static int LiveCount();

protected:
    // The thread's steps: Download, then WaitTurn, Install and Finish.
    void Run();
    virtual bool Download();
    virtual bool WaitTurn();
    virtual bool Install() { return true; }
    virtual void Finish(bool installed);

    void PostProgress(int percent) const;
    void PostState(int state) const;
    // Status 1 for the page, through the dialog while it is open.
    void PostInstallStarted() const;
    void SetScriptOutput(std::string output);

    // Downloads one file of the item into `path` and opens it for the
    // install step (read, shared for reading only) after its digest check.
    bool DownloadOne(const std::string& url, const std::string& name, const std::string& digest,
                     const std::wstring& path, CScopedHandle& opened);
    static int OnDownloadProgress(int64_t total, int64_t now, const char* rateText, void* user);
    // Waits while running and the process lives, checking every 100 ms.
    void WaitForProcess(HANDLE process) const;

    const CSoftwareItemInfo m_item;
    const HWND m_target;
    const SInstallWorkerSetup m_setup;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_abort{false};
    // The downloaded files, open from their digest check until the install
    // step has used them.
    CScopedHandle m_file;
    CScopedHandle m_batFile;

private:
    static unsigned __stdcall _WorkerThread(void* context);

    std::mutex m_outputLock;
    bool m_hasOutput = false;
    std::string m_output;
};

// "exe": the signature checked, the file started hidden with installparam,
// waited for while the dialog runs.
class CAppInstallWorker : public CInstallWorker {
public:
    using CInstallWorker::CInstallWorker;

protected:
    bool Install() override;
};

// "bat" and "exe_bat": the script run hidden with its output in a file of the
// download folder, the output read back for the dialog. The script inherits
// that file alone, and neither it nor what it starts ends with Hubvane.
class CCmdScriptWorker : public CInstallWorker {
public:
    using CInstallWorker::CInstallWorker;

protected:
    bool Install() override;

private:
    bool _RunScript(HANDLE output);
};

// "zip", "7z" and "file": the archive extracted into the item's destination.
class CDownloadFileWorker : public CInstallWorker {
public:
    using CInstallWorker::CInstallWorker;

protected:
    bool Install() override;

private:
    bool _ExtractZipFile();
};

// The script's output as text: UTF-8 when it is valid UTF-8, else the OEM
// code page's (the console's).
std::wstring DecodeScriptOutput(const std::string& bytes);
