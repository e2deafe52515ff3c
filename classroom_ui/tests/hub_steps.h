// The student's lesson from Hubvane, as the demo walks it: the real
// Hubvane.exe in the student's program folder (with the probe build of
// Roomvane and its helpers beside it) loads the lesson page, whose openLive
// starts the student's Roomvane; at the end Hubvane hears that the class
// ended and restores its window. The steps run before and after the class's
// own steps (class_steps), one function each.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "classroom_ui/tests/class_steps.h"
#include "tests/support/program_copy.h"

namespace hubsteps {

// Hubvane run from the student's program folder: Hubvane.exe, its
// resources, the probe build's Roomvane.exe, Linkvane.exe, the audio/video
// libraries and the run's deploy.ini. Ended with "Hubvane.exe --stop".
class CHubvaneRun {
public:
    CHubvaneRun() = default;
    // Ends Hubvane (by its handle) when it still runs, then removes the folder.
    ~CHubvaneRun();
    CHubvaneRun(const CHubvaneRun&) = delete;
    CHubvaneRun& operator=(const CHubvaneRun&) = delete;

    // Makes the folder with `deployText` as deploy.ini and starts Hubvane;
    // "" or what failed.
    std::string Start(const std::string& deployText);
    // Ends Hubvane as its own "--stop" start does (every Hubvane.exe but the
    // new one, every Roomvane.exe), and waits for its end; "" or what failed.
    std::string Stop();

    DWORD Pid() const { return m_pid; }
    bool Running() const;
    const std::wstring& Folder() const { return m_copy.Folder(); }
    // Hubvane's main window ("QMZ_CLASS_MAIN") once it exists, or null.
    HWND WaitForMainWindow(unsigned timeoutMs);
    HWND Main() const { return m_main; }
    // Every Hubvane log of the folder, oldest first.
    std::string Log() const;
    // Seconds from Hubvane's first log line to the first line holding
    // `text` (by the log's own times), or a negative number when none.
    double LogSeconds(const std::string& text) const;
    // The 1030 messages Hubvane logged ("CMainDlg::OnLiveQuit[code]").
    classsteps::SGoodbyes Goodbyes() const;
    // Puts the main window on top and saves its picture; "" or what failed.
    std::string SaveScreen(const std::wstring& path);
    // Copies Hubvane's logs to `folder` as <prefix><name>.
    void SaveLogs(const std::wstring& folder, const std::wstring& prefix) const;

private:
    vanetest::CProgramCopy m_copy;
    HANDLE m_process = nullptr;
    DWORD m_pid = 0;
    HWND m_main = nullptr;
};

// The demo's steps in order: Hubvane's lesson page and openLive, the class's
// steps (the student's Roomvane the one Hubvane started), and Hubvane told
// of the class's end.
std::vector<classsteps::SStep> DemoSteps(CHubvaneRun& hub);

}  // namespace hubsteps
