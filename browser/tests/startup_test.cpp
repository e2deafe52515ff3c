// Browser start-up without a running framework: the switch list over the
// flags and screens, the settings, the user agent, the cache folder, the
// deployment policy and the cleaned download names.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/browser_client.h"
#include "browser/browser_policy.h"
#include "browser/cef_startup.h"
#include "browser/client_app.h"
#include "common/deploy_settings.h"
#include "common/display_utils.h"
#include "common/path_manager.h"
#include "common/string_utils.h"
#include "common/system_utils.h"
#include "platform/glog/glog_test_hooks.h"

namespace {

const int64_t kMinPixels = 1049088;

// A screen of a given size and DPI, answered the way the display utilities
// answer for the primary screen.
class CFakeScreen : public IBrowserScreen {
public:
    CFakeScreen(int dpi, int width, int height) : m_dpi(dpi), m_width(width), m_height(height) {}
    // Each side is cut to a whole number before the 64-bit product is taken, and an equal product
    // is not above. 1920 x 1080 at 144 DPI has scale 1.5, so 1280 x 720, or 921600 logical pixels.
    bool IsLogicalResolutionAbove(int64_t minPixels) override
    {
        // 96 DPI is Windows' 100 percent scale.
        const double scale = m_dpi / 96.0;
        return int64_t(m_width / scale) * int64_t(m_height / scale) > minPixels;
    }
    // The fake supplies only DPI and size; FitScaleToResolution does the arithmetic, so the scales
    // expected in the cases below test that function too.
    double GetDpiScaleForMinResolution(int64_t minPixels) override
    {
        return FitScaleToResolution(m_dpi, m_width, m_height, minPixels);
    }

private:
    int m_dpi, m_width, m_height;
};

// Flattens the command line to "name" or "name=value" texts in list order, so one vector
// comparison catches a missing, extra or misplaced switch.
std::vector<std::string> SwitchTexts(CefRefPtr<CefCommandLine> commandLine)
{
    std::vector<std::string> texts;
    // hasValue decides the form, not the value's length: a switch set with an empty value would
    // read "name=".
    for (const CefCommandLine::Switch& s : commandLine->GetSwitchList())
        texts.push_back(WStringToUtf8(s.hasValue ? s.name + L"=" + s.value : s.name));
    return texts;
}

// Writes a deploy.ini for the test and makes the settings read it.
class CDeployFile {
public:
    // The path is the same for each object, so keep only one alive at a time; a second would
    // overwrite the first one's file.
    explicit CDeployFile(const std::string& text)
    {
        // GetTempPathW ends its result with a backslash, so the file name is appended directly.
        wchar_t dir[MAX_PATH];
        GetTempPathW(MAX_PATH, dir);
        m_path = std::wstring(dir) + L"browser_startup_deploy.ini";
        // Binary mode keeps the "\n" line ends as the test wrote them.
        FILE* f = _wfopen(m_path.c_str(), L"wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        // The file is closed first, so its whole text is on disk before the settings are pointed
        // at it.
        CDeploySettings::GetInstance().UseFileForTesting(m_path);
    }
    ~CDeployFile()
    {
        // The settings are process-wide. They are turned away from this path before the file goes,
        // so that later tests do not inherit it.
        CDeploySettings::GetInstance().UseFileForTesting(L"");
        DeleteFileW(m_path.c_str());
    }

private:
    std::wstring m_path;
};

// The two process-wide flags of a case; webgl feeds SetWebglCompatible and noMediaFoundation feeds
// SetDisableMediaFoundationCapture.
struct SFlags {
    bool webgl;
    bool noMediaFoundation;
};

class BrowserStartup : public testing::Test {
protected:
    // Runs after a failed assertion as well. The screen, flags and user agent outlive a test, and
    // the screen pointer would otherwise still name a CFakeScreen from the ended test's stack.
    void TearDown() override
    {
        SetBrowserScreenForTesting(nullptr);
        SetWebglCompatible(false);
        SetDisableMediaFoundationCapture(false);
        SetBrowserUserAgent(L"");
    }
};

}  // namespace

// Each case sets the globals, runs the browser process's switch hook on a new command line, and
// compares the complete list and the log with what the case predicts.
TEST_F(BrowserStartup, SwitchesInTheirOrderOverFlagsAndScreens)
{
    // These come first and in this order whatever the flags or screen; the loop appends the
    // switches that depend on the case.
    const std::vector<std::string> common = {"enable-webgl",
                                             "enable-media-stream",
                                             "enable-speech-input",
                                             "enable-touch-drag-drop",
                                             "enable-usermedia-screen-capture",
                                             "enable-experimental-web-platform-features",
                                             "enable-quic",
                                             "ignore-gpu-blacklist",
                                             "disable-pinch",
                                             "touch-events=enabled",
                                             "autoplay-policy=no-user-gesture-required"};
    // The scale switch is expected when the logical size is not above 1366 x 768 = 1049088 pixels.
    // 1920 x 1080 at 96 DPI has 2073600 and gets none. At 144 DPI it has only 921600, and lowering
    // the scale from 1.5 to 1.25 gives 1536 x 864 = 1327104. 1280 x 720 at 96 DPI is too small
    // even unscaled, yet its scale does not go below 1.0.
    struct Case {
        SFlags flags;
        int dpi, width, height;
        const char* scale;  // null: no scale switch
    } cases[] = {
        {{false, false}, 96, 1366, 768, "1.000000"},  // exactly 1366 x 768 is not above
        {{false, false}, 96, 1920, 1080, nullptr},   {{true, false}, 96, 1920, 1080, nullptr},
        {{false, true}, 96, 1366, 768, "1.000000"},  {{true, true}, 96, 1366, 768, "1.000000"},
        {{true, true}, 144, 1920, 1080, "1.250000"},  // 1280 x 720 logical: scaled down to fit
        {{false, false}, 96, 1280, 720, "1.000000"},  // raised to 1.0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "webgl=" << c.flags.webgl << " noMF=" << c.flags.noMediaFoundation << " "
                                        << c.width << "x" << c.height << "@" << c.dpi);
        CFakeScreen screen(c.dpi, c.width, c.height);
        // Only the address is handed over, so the screen has to live until the hook below has run.
        SetBrowserScreenForTesting(&screen);
        SetWebglCompatible(c.flags.webgl);
        SetDisableMediaFoundationCapture(c.flags.noMediaFoundation);
        std::vector<std::string> want = common;
        // Both features share one switch as a comma-separated value, so the flag lengthens the
        // text and adds no entry.
        want.push_back(c.flags.noMediaFoundation ? "disable-features=OutOfBlinkCors,MediaFoundationVideoCapture"
                                                 : "disable-features=OutOfBlinkCors");
        want.push_back("ppapi-out-of-process");
        want.push_back("ppapi-flash-version=32.0.0.238");
        // The dashes belong to the expected text, because the list is compared with the name as it
        // was added.
        if (c.scale)
            want.push_back(std::string("--force-device-scale-factor=") + c.scale);
        if (c.flags.webgl)
            want.push_back("--use-gl=swiftshader");

        // Capture starts before the app exists, so that lines logged by its constructor or by the
        // hook are both seen.
        GLogTest::StartCapture();
        CefRefPtr<ClientAppEx> app(new ClientAppEx);
        CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
        // An empty process type is how CEF names the browser process.
        app->OnBeforeCommandLineProcessing(CefString(), commandLine);
        EXPECT_EQ(want, SwitchTexts(commandLine));
        const std::vector<std::string> lines = GLogTest::TakeCaptured();
        GLogTest::StopCapture();
        const std::string scaleLine =
            c.scale ? std::string("******** --force-device-scale-factor value:") + c.scale + " ********" : "";
        bool logged = false;
        for (const std::string& line : lines)
            logged = logged || line.find("--force-device-scale-factor") != std::string::npos;
        // With a scale the exact line must be logged; without one, no captured line may mention
        // the switch at all.
        if (c.scale)
            EXPECT_NE(std::find(lines.begin(), lines.end(), scaleLine), lines.end()) << scaleLine;
        else
            EXPECT_FALSE(logged);
        // the framework answers for the name with or without its dashes
        EXPECT_EQ(c.scale != nullptr, commandLine->HasSwitch("force-device-scale-factor"));
    }
}

// No fake screen is installed here, so the browser half depends on the display the test runs on.
TEST_F(BrowserStartup, SubProcessesAndTheTestDisplayGetNoExtraSwitches)
{
    CefRefPtr<ClientAppEx> app(new ClientAppEx);
    CefRefPtr<CefCommandLine> renderer = CefCommandLine::CreateCommandLine();
    // A non-empty type marks a sub-process, whose command line must stay as it was passed in.
    app->OnBeforeCommandLineProcessing("renderer", renderer);
    EXPECT_TRUE(SwitchTexts(renderer).empty());
    // the test display (1600 x 1200 at 96 DPI) is above 1366 x 768
    CefRefPtr<CefCommandLine> browser = CefCommandLine::CreateCommandLine();
    app->OnBeforeCommandLineProcessing(CefString(), browser);
    EXPECT_FALSE(browser->HasSwitch("force-device-scale-factor"));
    // The app is its own render process handler. The cast moves the pointer to that base, since
    // with several bases the raw addresses can differ.
    EXPECT_EQ(app->GetRenderProcessHandler().get(), static_cast<CefRenderProcessHandler*>(app.get()));
}

// The Flash plug-in is named by its full path beside the program, and only
// when it is there: a relative name would load whatever DLL of that name the
// starting folder holds.
TEST_F(BrowserStartup, FlashPathIsAbsoluteAndOnlyWhenTheFileExists)
{
    // GetAppPath has to end with a separator, as the folder name is joined on without one.
    const std::wstring folder = std::wstring(CPathManager::GetInstance().GetAppPath()) + L"plugins";
    const std::wstring dll = folder + L"\\pepflashplayer.dll";
    // The first half needs the file to be missing, and the clean-up below would delete a file that
    // was already there.
    ASSERT_FALSE(FileExists(dll.c_str())) << "left over from an earlier run";
    CefRefPtr<ClientAppEx> app(new ClientAppEx);
    CefRefPtr<CefCommandLine> without = CefCommandLine::CreateCommandLine();
    app->OnBeforeCommandLineProcessing(CefString(), without);
    EXPECT_FALSE(without->HasSwitch("ppapi-flash-path"));

    ASSERT_TRUE(CreateDirectoryPath(folder.c_str()));
    // An empty file is enough, because the test asks only for the path to be named, not for the
    // plug-in to load.
    FILE* f = _wfopen(dll.c_str(), L"wb");
    ASSERT_NE(nullptr, f);
    fclose(f);
    // A fresh command line keeps the first call's switches out of the second result.
    CefRefPtr<CefCommandLine> with = CefCommandLine::CreateCommandLine();
    app->OnBeforeCommandLineProcessing(CefString(), with);
    // Removed before the checks, so that a failing one does not leave the file behind and stop the
    // next run at the first assertion.
    DeleteFileW(dll.c_str());
    // RemoveDirectoryW deletes only an empty folder, so other files in it would survive.
    RemoveDirectoryW(folder.c_str());
    EXPECT_EQ(dll, with->GetSwitchValue("ppapi-flash-path").ToWString());
    const std::vector<std::string> texts = SwitchTexts(with);
    // in its place: right after the Flash version
    auto version = std::find(texts.begin(), texts.end(), "ppapi-flash-version=32.0.0.238");
    ASSERT_NE(version, texts.end());
    // Guards the dereference below, in case the version is the last switch.
    ASSERT_NE(version + 1, texts.end());
    // Position 0 means the text starts with the switch name; the value was compared above.
    EXPECT_EQ(0u, (version + 1)->find("ppapi-flash-path="));
}

TEST_F(BrowserStartup, SettingsAndCachePaths)
{
    const std::wstring root = std::wstring(CPathManager::GetInstance().GetAppPath()) + L"cache";
    EXPECT_EQ(root, GetCefCacheDir());
    // A null or empty name means the root itself; another name is joined to it with a forward
    // slash, and the expected text keeps that slash.
    struct {
        const wchar_t* name;
        std::wstring path;
    } caches[] = {{nullptr, root}, {L"", root}, {L"cache_room", root + L"/cache_room"}};
    for (const auto& c : caches) {
        EXPECT_EQ(c.path, GetCefCachePath(c.name));
        EXPECT_EQ(WStringToUtf8(c.path), MakeCefSettings(c.name).cache_path.ToString());
    }

    // Taken before the user agent and deploy file are set, so it shows the defaults.
    CefSettings plain = MakeCefSettings(L"cache_room");
    EXPECT_TRUE(plain.no_sandbox);
    EXPECT_FALSE(plain.windowless_rendering_enabled);
    EXPECT_EQ(LOGSEVERITY_DISABLE, plain.log_severity);
    EXPECT_EQ(L"zh-CN", plain.locale.ToWString());
    // With both off, CEF neither runs its own UI thread nor asks for pump work, so the program's
    // main thread has to drive the loop.
    EXPECT_FALSE(plain.multi_threaded_message_loop);
    EXPECT_FALSE(plain.external_message_pump);
    // no user agent of ours: the framework's own stays
    EXPECT_TRUE(plain.user_agent.empty());
    // the developer port stays closed unless the deployment opens it
    EXPECT_EQ(0, plain.remote_debugging_port);
    // the client's own URL protocol is handed on, no other
    EXPECT_EQ("razavoduze", plain.external_protocol_allowlist.ToString());

    SetBrowserUserAgent(L"agent/1");
    // The object must stay alive while MakeCefSettings reads the deployment.
    CDeployFile deploy("[browser]\nremote_debugging = on\nexternal_protocols = tavixapp; MAILTO:\n");
    CefSettings configured = MakeCefSettings(nullptr);
    EXPECT_EQ(L"agent/1", configured.user_agent.ToWString());
    EXPECT_EQ(8088, configured.remote_debugging_port);
    // The deployment's list replaces the default scheme. "tavixapp; MAILTO:" is split at the
    // semicolon, stripped of blanks and the colon, lowered and joined with a comma.
    EXPECT_EQ("tavixapp,mailto", configured.external_protocol_allowlist.ToString());
}

TEST_F(BrowserStartup, UserAgentOverRolesAndBitness)
{
    const std::wstring head = L"Mozilla/5.0 (Windows NT 10.0; Win32; ";
    const std::wstring middle = L") AppleWebKit/537.36 (KHTML, like Gecko) Chrome/76.0.3809.132 Safari/537.36 tavix_";
    // Role 1 is the teacher and 2 the assistant; -1, 0 and 3 fall back to student. Bits of 64 and
    // 32 give x64 and x86, while 16 leaves the processor empty, so that text reads "Win32; )".
    struct Case {
        int role;
        int bits;
        const wchar_t* processor;
        const wchar_t* roleWord;
    } cases[] = {
        {-1, 64, L"x64", L"student"},  {0, 64, L"x64", L"student"}, {1, 32, L"x86", L"teacher"},
        {2, 64, L"x64", L"assistant"}, {3, 16, L"", L"student"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(head + c.processor + middle + c.roleWord + L"_Win10(1.2.3)",
                  FormatUserAgent(L"10.0", c.bits, c.role, L"Win10", L"1.2.3"))
            << c.role;
    }
    // built from this system: its NT version, and x64 under 64-bit Wine
    std::wstring nt;
    GetWindowsVersion(&nt);
    // Stores its result for GetBrowserUserAgent instead of returning it; TearDown clears it again.
    BuildUserAgent(1, L"Win7", L"9.9");
    EXPECT_EQ(L"Mozilla/5.0 (Windows NT " + nt + L"; Win32; x64" + middle + L"teacher_Win7(9.9)",
              GetBrowserUserAgent());
}

TEST_F(BrowserStartup, ClearCacheDeletesTheRootAndLogsTheOutcome)
{
    const std::wstring root = GetCefCacheDir();
    // A file inside a subfolder makes the deletion recursive: removing the root alone would fail
    // on a folder that is not empty.
    ASSERT_TRUE(CreateDirectoryPath((root + L"\\sub").c_str()));
    FILE* f = _wfopen((root + L"\\sub\\entry").c_str(), L"wb");
    ASSERT_NE(nullptr, f);
    fclose(f);
    GLogTest::StartCapture();
    ClearCefCache();
    EXPECT_FALSE(FileExists(root.c_str()));
    std::vector<std::string> lines = GLogTest::TakeCaptured();
    // Stops here on an empty list, for which back() is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("ClearCache: OK", lines.back());

    ClearCefCache();  // nothing left to delete
    lines = GLogTest::TakeCaptured();
    GLogTest::StopCapture();
    // The earlier TakeCaptured emptied the buffer, so both lines come from the second call.
    ASSERT_EQ(2u, lines.size());
    EXPECT_FALSE(lines[0].empty());  // the system's text for the error
    EXPECT_EQ("ClearCache: NG", lines[1]);
}

TEST(BrowserPolicy, OriginsOfAddresses)
{
    // An empty origin means refused. Scheme and host are lowered and a default port is dropped:
    // 443 for https, 80 for http, also when written 0080. In 0x7f.1 the first part is 127 and the
    // last fills the other three bytes, giving 127.0.0.1. Port 99999 exceeds 65535, and %40
    // decodes to an @, which a host cannot hold.
    struct {
        const char* url;
        const char* origin;
    } cases[] = {
        {"http://127.0.0.1:8123/page.html?x=1#y", "http://127.0.0.1:8123"},
        {"HTTPS://Lessons.Example:443/a", "https://lessons.example"},
        {"http://host:80", "http://host"},
        {"https://host:8443", "https://host:8443"},
        // user information and backslashes before the path are refused
        {"https://user:pw@host/path", ""},
        {"https://trusted.example@evil.example/", ""},
        {"https://trusted.example\\@evil.example/", ""},
        {"http:\\\\host\\x", ""},
        {"http://host\\x/", ""},
        {"http://host/a\\b", "http://host"},
        // read as the fetch reads it
        {"http://Host.Example./x", "http://host.example"},
        {"http://0x7f.1:8080/", "http://127.0.0.1:8080"},
        {"http://host:0080/", "http://host"},
        {"http://trusted%40evil/", ""},
        {"http://[::1]:81/", "http://[::1]:81"},
        {"http://[::1]:80/", "http://[::1]"},
        {"https://host:99999/", ""},
        {"https://host:12ab/", ""},
        {"https:///host/x", "https://host"},  // as browsers read it
        {"https://", ""},
        {"https://:8080/", ""},
        {"data:text/html,<b>x</b>", ""},
        {"about:blank", ""},
        {"file:///C:/page.html", ""},
        {"javascript:alert(1)", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.origin, TAVIX::OriginOfUrl(c.url)) << c.url;
}

TEST(BrowserPolicy, BridgeOriginsAndExternalSchemesFromTheDeployment)
{
    {
        CDeployFile deploy("[browser]\nbridge_origins = http://127.0.0.1:8123; https://Lessons.Example:443\n"
                           "external_protocols = tavixapp\n");
        EXPECT_TRUE(TAVIX::IsBridgeOriginAllowed("http://127.0.0.1:8123/bridge.html"));
        EXPECT_TRUE(TAVIX::IsBridgeOriginAllowed("https://lessons.example/x"));
        // Scheme, host and port must all match: these differ in port, in scheme and by a longer
        // host, and a data address has no origin.
        EXPECT_FALSE(TAVIX::IsBridgeOriginAllowed("http://127.0.0.1:8124/bridge.html"));
        EXPECT_FALSE(TAVIX::IsBridgeOriginAllowed("https://127.0.0.1:8123/"));
        EXPECT_FALSE(TAVIX::IsBridgeOriginAllowed("https://lessons.example.evil/"));
        EXPECT_FALSE(TAVIX::IsBridgeOriginAllowed("data:text/html,x"));
        EXPECT_TRUE(TAVIX::IsExternalSchemeAllowed("TavixApp://open"));
        EXPECT_FALSE(TAVIX::IsExternalSchemeAllowed("mailto:a@b"));
    }
    // without a deploy.ini: the provider's own origin, and the client's own scheme only
    EXPECT_TRUE(TAVIX::IsBridgeOriginAllowed("https://smallclass.razavoduze.com/lesson"));
    // The default origin is https, so the same host over http is refused.
    EXPECT_FALSE(TAVIX::IsBridgeOriginAllowed("http://smallclass.razavoduze.com/lesson"));
    EXPECT_TRUE(TAVIX::IsExternalSchemeAllowed("razavoduze://open?class=1"));
    EXPECT_TRUE(TAVIX::IsExternalSchemeAllowed("RazaVoduze://open"));
    EXPECT_FALSE(TAVIX::IsExternalSchemeAllowed("tavixapp://open"));
    EXPECT_FALSE(TAVIX::IsExternalSchemeAllowed("mailto:a@b"));
    // The whole scheme is compared, so a longer one that begins with the permitted name does not
    // pass.
    EXPECT_FALSE(TAVIX::IsExternalSchemeAllowed("razavoduzex://open"));
    EXPECT_FALSE(TAVIX::IsRemoteDebuggingEnabled());
}

TEST(BrowserDownload, SuggestedNamesLoseSeparatorsAndDots)
{
    // Slashes, backslashes, colons and pairs of dots are taken out, then trailing dots and blanks.
    // "../../evil.exe" loses two pairs and two slashes; "re..port.txt" keeps its single dot. When
    // nothing is left, as with "....", the name becomes "download".
    struct {
        const wchar_t* suggested;
        const wchar_t* name;
    } cases[] = {
        {L"report.pdf", L"report.pdf"},
        {L"../../evil.exe", L"evil.exe"},
        {L"..\\..\\Windows\\win.ini", L"Windowswin.ini"},
        {L"C:\\temp\\a.txt", L"Ctempa.txt"},
        {L"re..port.txt", L"report.txt"},
        {L"....", L"download"},
        {L"name. ", L"name"},
        {L"", L"download"},
        {L"\x6587\x4ef6.txt", L"\x6587\x4ef6.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, TAVIX::CleanDownloadName(c.suggested)) << WStringToUtf8(c.suggested);
}
