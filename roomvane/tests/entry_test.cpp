// Roomvane's entry point piece by piece: the heart-beat sender's rhythm and
// stop, the command-line tests and the logged command line, the named-id
// table the kit is given and the window-class registrations.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "classroom_ui/live_classes.h"
#include "classroom_ui/live_layers.h"
#include "roomvane/roomvane_app.h"
#include "common/thread_utils.h"
#include "media/heart_beat_handler.h"
#include "platform/glog/glog_test_hooks.h"
#include "platform/soui/app.h"
#include "platform/soui/controls.h"
#include "tests/support/kit_app.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_env.h"

namespace {

// Tests the parts of the entry point one at a time, without running the program as a whole. The
// heart-beat tests call the sender's loop directly, with a stop event and a send function of their
// own. Tests that need the kit share one application object through App(), made on first use and
// kept until the process ends, so ids and window classes registered by one test are still there
// for the next. The string test reads the classroom sources from disk and looks up each id it
// finds. The KillProcessById test starts this same program again as its victim.
SOUI::SApplication& App()
{
    static SOUI::SApplication* app = vanetest::MakeKitApp(vanetest::LoadResourceLibrary());
    return *app;
}

// The send times of a sender, on the clock the sender itself reads.
class CRecordingSend {
public:
    // Called on the sender's thread while the test thread reads the list, hence the lock on both
    // sides.
    void operator()()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_times.push_back(GetTickCount());
    }
    // Returns a copy made under the lock, so the caller can look through it while the sender goes
    // on adding times.
    std::vector<DWORD> Times()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_times;
    }

private:
    std::mutex m_lock;
    std::vector<DWORD> m_times;
};

// Counts lines equal to the whole text; a line that merely contains it is not counted.
size_t CountLines(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

}  // namespace

TEST(HeartbeatSender, BeatsAtOnceThenEachIntervalAndStopsWithinAStep)
{
    CHeartBeatHandler beat;
    CStopEvent stop;
    ASSERT_TRUE(stop.Create());
    CRecordingSend sends;
    GLogTest::StartCapture();
    // Taken before the thread exists, so the delay measured for the first beat includes the start
    // of the thread.
    const DWORD started = GetTickCount();
    // The recorder is wrapped in a lambda that refers to it, because its mutex makes it impossible
    // to copy into a std::function.
    std::thread sender([&] {
        _SendHeartbeatThread(
            beat, [&] { sends(); }, stop);
    });

    ASSERT_TRUE(vanetest::WaitUntil([&] { return sends.Times().size() >= 2; }, 10000));
    std::vector<DWORD> times = sends.Times();
    EXPECT_LT(times[0] - started, 1000u) << "the first beat goes out at once";
    const DWORD gap = times[1] - times[0];
    // The lower bound is the beat's interval of 3000 ms. The sender tests it in 500 ms steps, so a
    // beat can come one step late; the remaining 100 ms allow for scheduling.
    EXPECT_GE(gap, 3000u);
    EXPECT_LE(gap, 3600u);

    // Stopped mid-wait: the sender leaves at once and sends nothing more.
    const DWORD stopped = GetTickCount();
    stop.Signal();
    sender.join();
    EXPECT_LT(GetTickCount() - stopped, 600u);
    // `times` was copied before the stop, so equal sizes mean that no beat was sent since then.
    EXPECT_EQ(times.size(), sends.Times().size());

    // A send is logged once a minute at most; both beats came within one.
    std::vector<std::string> log = GLogTest::TakeCaptured();
    GLogTest::StopCapture();
    EXPECT_EQ(1u, CountLines(log, "-----Roomvane -> Linkvane: start _SendHeartbeatThread()"));
    EXPECT_EQ(1u, CountLines(log, "-----Roomvane -> Linkvane: SendheartBeat"));
}

TEST(HeartbeatSender, ExceptionInASendEndsTheSender)
{
    CHeartBeatHandler beat;
    CStopEvent stop;
    ASSERT_TRUE(stop.Create());
    // A plain int will do, because the loop runs on the test's own thread here and has returned
    // before the value is read.
    int sends = 0;
    GLogTest::StartCapture();
    // Returns by itself (never stopped) after the one failing send.
    _SendHeartbeatThread(
        beat,
        [&] {
            ++sends;
            // The exception leaves the send, ends the loop and is logged by the guard around it,
            // under the sender's name and with this text.
            throw std::runtime_error("pipe gone");
        },
        stop);
    EXPECT_EQ(1, sends);
    std::vector<std::string> log = GLogTest::TakeCaptured();
    GLogTest::StopCapture();
    EXPECT_EQ(1u, CountLines(log, "_SendHeartbeatThread: exception=pipe gone"));
}

TEST(EntryCommandLine, StartKindFollowsMainstartupAndTypeArguments)
{
    // The two answers are independent, and a line can give both. A caller that wants the classroom
    // alone has to test for the sub-process as well, as the line with "mainstartup
    // --type=renderer" shows.
    const struct {
        const wchar_t* line;
        bool main;
        bool sub;
    } cases[] = {
        {L"", false, false},
        {L"Type=x", false, false},
        {L"startType=mainstartup,identity=0,", true, false},
        {L"StartType=MainStartup,", false, false},  // case-sensitive
        {L"--type=renderer", false, true},
        {L"--type=renderer --vane-cef-ipc=1,2", false, true},
        {L"mainstartup --type=renderer", true, true},
        {L"\"--type=gpu-process\"", false, true},  // a quoted argument is one argument
        // "type" inside a value, even "--type=" inside one: not an argument of its own
        {L"identity=0,liveInfo=%7B%22class_type%22%3A1%7D,startType=mainstartup,", true, false},
        {L"liveInfo=a--type=b,startType=mainstartup,", true, false},
        {L"x --typo=renderer -type=renderer", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "line: " << std::string(c.line, c.line + wcslen(c.line)));
        EXPECT_EQ(c.main, IsMainStartup(c.line));
        EXPECT_EQ(c.sub, IsCefSubProcess(c.line));
    }
}

TEST(EntryCommandLine, SwitchMatchesWholeArgumentsProgramPathIncluded)
{
    // Arguments are compared after quotes are taken off, so "a b" in quotes matches the text a b.
    // The path counts as an argument too, but a line that holds nothing else finds no match, not
    // even for the path itself.
    const struct {
        const wchar_t* full;
        const wchar_t* text;
        bool found;
    } cases[] = {
        {L"\"C:\\app\\Roomvane.exe\" restart", L"restart", true},
        {L"\"C:\\app\\Roomvane.exe\" restart", L"C:\\app\\Roomvane.exe", true},  // the path counts
        {L"\"C:\\app\\Roomvane.exe\" restarting", L"restart", false},  // whole arguments only
        {L"\"C:\\app\\Roomvane.exe\" --stop", L"stop", false},
        {L"\"C:\\app\\Roomvane.exe\" \"a b\"", L"a b", true},
        {L"\"C:\\app\\Roomvane.exe\"", L"C:\\app\\Roomvane.exe", false},  // fewer than two arguments
        {L"", L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "line: " << std::string(c.full, c.full + wcslen(c.full)));
        EXPECT_EQ(c.found, HasCommandLineSwitchIn(c.full, c.text));
    }
    // This test program's own command line has its path and more arguments under CTest or not.
    EXPECT_FALSE(HasCommandLineSwitch(L"no-such-switch"));
}

TEST(EntryCommandLine, LoggedLineLeavesOutTheTokens)
{
    // Only the values go; keys and commas stay, so the log still shows which entries the line had.
    // A value ends at the next comma or at the end of the line.
    const struct {
        const wchar_t* line;
        const char* logged;
    } cases[] = {
        {L"fileVersion=1.0,identity=0,liveInfo=%7B%22token%22%3A%22s3cr3t%22%7D,loginToken=L0GIN,"
         L"startType=mainstartup,",
         "fileVersion=1.0,identity=0,liveInfo=,loginToken=,startType=mainstartup,"},
        // first in the line, after the program path, without a closing comma
        {L"\"C:\\a b\\Roomvane.exe\" liveInfo=abc,loginToken=xyz", "\"C:\\a b\\Roomvane.exe\" liveInfo=,loginToken="},
        // only those keys: a key that merely ends alike keeps its value
        {L"myliveInfo=keep,loginTokens=keep2,", "myliveInfo=keep,loginTokens=keep2,"},
        {L"--type=renderer --lang=en", "--type=renderer --lang=en"},
        {L"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.logged, CommandLineForLog(c.line));
}

TEST(NamedIds, TableIsSortedContiguousAndStartsAtNameStart)
{
    const SOUI::SNamedID* table = GetLiveNamedIds();
    const int count = GetLiveNamedIdCount();
    ASSERT_EQ(141, count);
    std::set<int> ids;
    for (int i = 0; i < count; ++i) {
        // wcsnlen stops after 52 characters and then returns 52, so a name without a terminator
        // fails the check and is not read past its field.
        ASSERT_LT(wcsnlen(table[i].strName, 52), 52u) << i << ": the name and its terminator fit";
        if (i > 0) {
            // Strictly ascending in wcscmp order, which also rules out the same name twice.
            EXPECT_LT(wcscmp(table[i - 1].strName, table[i].strName), 0) << i;
        }
        ids.insert(table[i].nID);
        if (wcscmp(table[i].strName, L"_name_start") == 0) {
            EXPECT_EQ(65535, table[i].nID);
        }
    }
    ASSERT_EQ(141u, ids.size()) << "ids are unique";
    // Together with the count this proves there are no gaps: 141 different ids from 65535 to 65675
    // fill that range exactly. A new name changes the count and the upper end, so both numbers
    // here have to follow.
    EXPECT_EQ(65535, *ids.begin());
    EXPECT_EQ(65535 + 140, *ids.rbegin());
}

TEST(NamedIds, ElementNamedInALayoutGetsItsTableIdFromTheKit)
{
    SOUI::SApplication& app = App();
    // The table has to be in place before the layout below is built, since the named elements get
    // their ids from it.
    app.InitXmlNamedID(GetLiveNamedIds(), GetLiveNamedIdCount(), TRUE);
    // Zero stands for "not found", which works because the table's ids begin at 65535.
    int expected = 0;
    for (int i = 0; i < GetLiveNamedIdCount(); ++i)
        if (wcscmp(GetLiveNamedIds()[i].strName, L"btn_close") == 0)
            expected = GetLiveNamedIds()[i].nID;
    ASSERT_NE(0, expected);

    pugi::xml_document layout;
    ASSERT_TRUE(
        layout.load_string("<SOUI title=\"ids\" size=\"100,40\"><root><button name=\"btn_close\" pos=\"0,0,@20,@20\"/>"
                           "<button name=\"not_in_table\" pos=\"20,0,@20,@20\"/></root></SOUI>"));
    // The host window is reference-counted: it is made with new and given up with Release after
    // its window is destroyed, not with delete.
    auto* host = new SOUI::SHostWnd;
    ASSERT_TRUE(host->SetLayoutXml(layout.first_child()));
    ASSERT_NE(nullptr, host->Create(nullptr, WS_POPUP, 0, 0, 0, 100, 40));
    SOUI::SWindow* close = host->FindChildByName(L"btn_close");
    SOUI::SWindow* other = host->FindChildByName(L"not_in_table");
    ASSERT_NE(nullptr, close);
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(expected, close->GetID());
    EXPECT_EQ(close, host->GetRoot()->FindChildByID(expected));
    // A name the table lacks leaves the element with id 0, so such an element can be found by name
    // but not by an id of its own.
    EXPECT_EQ(0, other->GetID());
    host->DestroyWindow();
    host->Release();
}

namespace {

// Registered under the layer's kit name before the program's own
// registration: the program must leave it in place.
class CSpyRealWndLayer : public SOUI::SWindow {
    SOUI_CLASS_NAME(CSpyRealWndLayer, L"realWndLayer")
};

}  // namespace

TEST(LiveClasses, RegistrationKeepsEarlierClassesAndAddsTheLayerAndTabs)
{
    SOUI::SObjectFactoryMgr& factories = App().GetObjFactoryMgr();
    // Has to come before the program's registration, and succeeds only while no factory holds this
    // name. A test that registers the live classes earlier in the same process would make it fail.
    ASSERT_TRUE(App().RegisterWindowClass<CSpyRealWndLayer>());
    RegisterLiveWindowClasses(App());

    SOUI::SObject* layer = factories.CreateObject(L"realWndLayer", SOUI::Window);
    ASSERT_NE(nullptr, layer);
    // Both classes carry the same kit name, so only the dynamic type shows which factory made the
    // object.
    EXPECT_NE(nullptr, dynamic_cast<CSpyRealWndLayer*>(layer)) << "the first factory stays";
    EXPECT_EQ(nullptr, dynamic_cast<CRealWndLayer*>(layer));
    layer->Release();

    const struct {
        const wchar_t* name;
        int type;
    } registered[] = {
        {L"gifplayer", SOUI::Window},
        {L"gif", SOUI::Skin},
        {L"apng", SOUI::Skin},
        {L"pluginWrapWnd", SOUI::Window},
        {L"pluginTabContainer", SOUI::Window},
        {L"btnContainerWnd", SOUI::Window},
        {L"tabViewTipWnd", SOUI::Window},
        {L"realWndLayer", SOUI::Window},
    };
    for (const auto& r : registered)
        EXPECT_TRUE(factories.HasFactory(r.name, r.type)) << std::string(r.name, r.name + wcslen(r.name));
    // A second run replaces nothing either.
    EXPECT_FALSE(RegisterLiveWindowClasses(App()));
    // The layer is made once more, to show that the spy's factory has outlasted the second
    // registration as well.
    layer = factories.CreateObject(L"realWndLayer", SOUI::Window);
    EXPECT_NE(nullptr, dynamic_cast<CSpyRealWndLayer*>(layer));
    layer->Release();
}

namespace {

// Every "@string/<id>" written in the classroom logic's code (tests aside).
void CollectStringIds(const std::wstring& folder, std::set<std::wstring>& ids)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    // A folder that cannot be opened adds nothing and reports nothing; the caller notices by
    // finding the whole set empty.
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        // Following these two entries would send the recursion round in the same folders without
        // end.
        if (name == L"." || name == L"..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (name != L"tests")
                CollectStringIds(folder + L"\\" + name, ids);
            continue;
        }
        const std::string text = vanetest::ReadFileBytes(folder + L"\\" + name);
        // Searching on from at + 1 finds every further mark in the same file; the set takes care
        // of ids that are used more than once.
        for (size_t at = text.find("@string/"); at != std::string::npos; at = text.find("@string/", at + 1)) {
            // The mark "@string/" is 8 characters long, so the id begins there and runs over
            // letters, digits and underscores. In "@string/btn_ok" followed by a quote, the id is
            // btn_ok.
            size_t end = at + 8;
            while (end < text.size() && (isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
                ++end;
            // A bare "@string/" with no id behind it, as in Resolve below, is left out; an empty
            // id could not be looked up.
            if (end > at + 8)
                ids.insert(std::wstring(text.begin() + at + 8, text.begin() + end));
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Gives the folder as a path on drive Z:, with backslashes: a source folder /src and "classroom"
// become Z:\src\classroom. Widening byte by byte suits ASCII paths only.
std::wstring SourceFolder(const char* sub)
{
    std::string path = std::string("Z:") + VANE_SOURCE_DIR + "/" + sub;
    std::wstring wide(path.begin(), path.end());
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return wide;
}

SOUI::SStringW Resolve(const wchar_t* id)
{
    SOUI::SStringW name(L"@string/");
    name += id;
    return App().GetResProviderMgr().GetString(name);
}

size_t CountOf(const std::wstring& text, const std::wstring& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

}  // namespace

TEST(ClassroomStrings, EveryIdTheClassroomResolvesIsInTheResourceLibrary)
{
    std::set<std::wstring> ids;
    CollectStringIds(SourceFolder("classroom"), ids);
    ASSERT_FALSE(ids.empty()) << "no classroom sources found";
    // The ones the classroom's windows resolve.
    for (const wchar_t* id :
         {L"plginstall_notinstalled", L"class_mode_giving_class", L"class_mode_doing_exercise",
          L"switch_to_class_mode_giving_class", L"switch_to_class_mode_doing_exercise",
          L"live_class_toast_sharing_screen", L"live_class_toast_live_broadcast", L"live_class_toast_watching_student",
          L"live_class_toast_presnting_student", L"live_class_toast_teacher_giving_class",
          L"live_class_toast_teacher_watching", L"live_class_toast_presnting_to_all"})
        ids.insert(id);
    // An id counts as missing when the lookup gives an empty text or hands back something that
    // still begins with the "@string/" mark.
    for (const std::wstring& id : ids) {
        const SOUI::SStringW text = Resolve(id.c_str());
        EXPECT_FALSE(text.IsEmpty() || text.StartsWith(L"@string/")) << std::string(id.begin(), id.end());
    }

    // A name goes in once, as the only placeholder; the error code likewise.
    const struct {
        const wchar_t* id;
        const wchar_t* placeholder;
    } formats[] = {
        {L"live_toast_student_enterclassroom", L"%s"},       {L"live_toast_student_leaveclassroom", L"%s"},
        {L"live_class_toast_watching_student", L"%s"},       {L"live_class_toast_presnting_student", L"%s"},
        {L"live_error_msg_highmeter_no_available", L"%d"},   {L"live_class_toast_sharing_screen", nullptr},
        {L"live_class_toast_teacher_giving_class", nullptr}, {L"live_error_msg_highmeter_is_busy", nullptr},
    };
    for (const auto& f : formats) {
        const SOUI::SStringW text = Resolve(f.id);
        const std::wstring value(text.c_str());
        SCOPED_TRACE(std::string(f.id, f.id + wcslen(f.id)));
        // Counts every percent sign, so a second placeholder of another kind fails, and so would a
        // doubled sign. The next check then makes sure that the one sign found is the expected
        // placeholder.
        EXPECT_EQ(f.placeholder ? 1u : 0u, CountOf(value, L"%"));
        if (f.placeholder) {
            EXPECT_EQ(1u, CountOf(value, f.placeholder));
        }
    }
}

// Run only as the child of the test below: it waits to be ended.
TEST(DISABLED_KillTarget, WaitsToBeEnded) { Sleep(120000); }

TEST(KillProcessById, EndsTheProcessWithCodeZero)
{
    wchar_t self[MAX_PATH] = {};
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, self, MAX_PATH));
    DWORD pid = 0;
    // GoogleTest skips names that begin with DISABLED_, so the child needs the extra switch to run
    // its waiting test. That test sleeps for two minutes, so a child that is not ended still goes
    // away by itself.
    HANDLE child = vanetest::StartProgram(
        self, L"--gtest_also_run_disabled_tests --gtest_filter=DISABLED_KillTarget.WaitsToBeEnded", &pid);
    ASSERT_NE(nullptr, child);
    // The child must still be running here. A finished test run also exits with 0, so the code
    // checked below would otherwise say nothing about KillProcessById.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(child, 0));
    KillProcessById(pid);
    EXPECT_TRUE(vanetest::WaitForProcessEnd(child, 10000));
    // Starts at a value other than 0, so a failed query of the exit code cannot pass for success.
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(child, &code);
    EXPECT_EQ(0u, code);
    CloseHandle(child);
    KillProcessById(0);  // no such process: nothing happens
}
