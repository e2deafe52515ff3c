// Hubvane's login logic: the client's role (always the student, identity 0),
// the settings file, the machine information (collected once in the
// background at start-up and once more by the main window), the client web
// API's configuration request and the launch of the live classroom.
//
// UI thread, except the background machine-information run. That run reads
// its texts alone and stores them together at its end under a small lock,
// unless the UI thread gave up waiting for it; the UI thread waits for it
// (bounded) before its own run, so the two never write the data centre at the
// same time. The user agent is built on the UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "common/scoped_handle.h"

class CConfigIni;
class CDataCenter;

// The product version of a module's version resource as "%d.%d.%d.%d" (high
// word first); "0.0.0.1" when the module has no version information.
std::wstring ReadProductVersion(const wchar_t* modulePath);

// Starts `commandLine` (a writable copy, no application name, no inherited
// handles, no creation flags; shown unless `show` is false). With `info` the
// caller takes the new process's and thread's handles; without it, or with
// `closeHandles`, they are closed here. False for an empty line (without a
// call) and when the system refused; GetLastError tells why.
bool RunCommandLine(const std::wstring& commandLine, PROCESS_INFORMATION* info, bool show, bool closeHandles,
                    const wchar_t* workingDirectory);

// Whether a process named "Roomvane.exe" runs (not counting this one); with
// `kill`, every such process is ended.
bool FindRoomvaneProcess(bool kill);

class CLoginLogic {
public:
    CLoginLogic();
    // Gives the background run up and waits for it (bounded).
    ~CLoginLogic();
    CLoginLogic(const CLoginLogic&) = delete;
    CLoginLogic& operator=(const CLoginLogic&) = delete;

    // Start-up (UI thread, before the browser starts): the background
    // machine-information run, the settings, the user agent and the
    // browser's two settings flags.
    void Init();

    int GetIdentity() const { return m_identity; }
    void SetLiveExitCode(int code) { m_liveExitCode = code; }
    int GetLiveExitCode() const { return m_liveExitCode; }
    std::shared_ptr<CConfigIni> GetConfig() const { return m_config; }
    bool SaveConfig();

    // ---- machine information
    // The version, MAC address, bitness and OS name into the data centre,
    // then the user agent (UI thread).
    void CollectMachineInfo();
    // Waits for the background run, at most 30 s (logged when it did not
    // finish; it then stores nothing); returns at once without one.
    void WaitMachineInfo();
    // The running program's product version into the data centre.
    void GetFileVersion();

    // getConfig, after the background run; the answer comes to the web
    // request's handler on the UI thread.
    void RequestAppConfig();
    // True when the stored update record offers an update.
    bool HasNewVersion() const;

    // ---- the live classroom
    // Roomvane's command line: the quoted program path in this program's
    // folder, a blank and the parameter list. Holds the class token (inside
    // liveInfo): never logged.
    std::wstring BuildRoomvaneCommandLine() const;
    // Starts Roomvane with it; false with the system's error in `error`.
    // Resets the live exit code to 0 in either case.
    bool EnterClassRoom(DWORD& error);
    // leaveClass for the class of `token` (UTF-8) and `timetableId`; the
    // answer is not used.
    void LeaveClass(const char* token, int timetableId);

    static unsigned __stdcall _CollectMachineInfoThread(void* context);

    // For tests: the bound of WaitMachineInfo (0: the built-in 30 s), and
    // calls the background run makes before it stores and after it stored
    // (or declined to).
    struct SMachineInfoTestHooks {
        DWORD waitMs = 0;
        std::function<void()> beforeStore;
        std::function<void()> afterStore;
    };
    static void SetMachineInfoTestHooks(const SMachineInfoTestHooks& hooks);

private:
    struct SMachineRun;

    int m_identity = 0;
    // The pending background run (its event and what it stores into); empty
    // when none is pending.
    std::shared_ptr<SMachineRun> m_machineRun;
    CScopedHandle m_machineThread;
    std::shared_ptr<CConfigIni> m_config;
    int m_liveExitCode = 0;
};
