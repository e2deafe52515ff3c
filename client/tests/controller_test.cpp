// Hubvane's controller, UI logic and getConfig answer in-process: the
// controller's single start-up, its partial initialisation, the messages to
// the main window (a stub window here), the answer table and the version
// rule of update offers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/cef_startup.h"
#include "client/control_center.h"
#include "client/data_center.h"
#include "client/login_logic.h"
#include "client/tests/main_window_stub.h"
#include "client/ui_logic.h"
#include "client/web_request.h"
#include "common/net/transfer_engine.h"
#include "common/net/uploader.h"
#include "webapi/web_api_host.h"

// Builds controllers with members of the test's own.
class SControlCenterTestAccess {
public:
    // Sets the members between construction and Init, so that Init finds them already there. The
    // controller takes the objects over: they must come from new and must not be deleted by the
    // test.
    static SControlCenter* Make(CDataCenter* data, CUILogic* ui)
    {
        SControlCenter* center = new SControlCenter();
        center->m_dataCenter = data;
        center->m_uiLogic = ui;
        return center;
    }
    static void Delete(SControlCenter* center) { delete center; }
};

namespace {

using clienttest::CStubMainWindow;
using clienttest::ReceivedMessages;

// The order matters: the tests compare whole vectors, so the update check has to arrive before the
// home page message.
const std::vector<UINT> kBothMessages = {UM_MAIN_CHECK_UPDATE, UM_MAIN_SHOW_HOMEPAGE};

class CMarkedUILogic : public CUILogic {};

// Compares the controller's objects with those the web API host hands out, then shows by a marker
// that a second CreateInstance returns the same controller without running Init again.
TEST(ClientController, CreateInstanceTwiceInitialisesOnce)
{
    SControlCenter* first = SControlCenter::CreateInstance();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, SControlCenter::GetInstance());
    std::shared_ptr<IWebApiHost> host = GetWebApiHost();
    ASSERT_TRUE(host) << "the controller registers the web API host";
    EXPECT_EQ(static_cast<NSNET::IUploader*>(first->GetUploader()), host->GetUploader());
    EXPECT_EQ(first->GetWebResponseRunner(), host->GetWebResponseRunner());
    EXPECT_EQ("", host->GetRequestCookie());
    // The test gives up its own reference here, so that it does not hold the host when the
    // controller is deleted below.
    host.reset();

    // Init builds the user agent every time it runs: a second Init would
    // replace this marker.
    SetBrowserUserAgent(L"marker");
    EXPECT_EQ(first, SControlCenter::CreateInstance());
    EXPECT_EQ(L"marker", GetBrowserUserAgent());

    first->GetLoginLogic()->WaitMachineInfo();
    SControlCenter::DeleteInstance();
    EXPECT_EQ(nullptr, SControlCenter::GetInstance());
    EXPECT_FALSE(GetWebApiHost()) << "the host goes with the controller";
}

// Hands over two of the members and leaves the rest null. Equal pointers afterwards show that Init
// kept the given ones, and the non-null checks show that it made the others.
TEST(ClientController, InitCreatesOnlyTheMissingMembers)
{
    CDataCenter* data = new CDataCenter();
    CMarkedUILogic* ui = new CMarkedUILogic();
    SControlCenter* center = SControlCenterTestAccess::Make(data, ui);
    EXPECT_TRUE(center->Init());
    EXPECT_EQ(data, center->GetDataCenter());
    EXPECT_EQ(ui, center->GetUILogic());
    EXPECT_NE(nullptr, center->GetLoginLogic());
    EXPECT_NE(nullptr, center->GetWebRequest());
    EXPECT_NE(nullptr, center->GetWebResponseRunner());
    EXPECT_NE(nullptr, center->GetDownloader());
    EXPECT_NE(nullptr, center->GetUploader());
    EXPECT_NE(nullptr, center->GetPluginManager());
    EXPECT_EQ(0, center->GetLoginLogic()->GetIdentity());
    SControlCenterTestAccess::Delete(center);  // frees the given members too
}

// Walks one CUILogic through three stages: no window registered, the stub registered, the stub
// reported as destroyed. Only the middle stage may add messages.
TEST(ClientUILogic, SendsOnlyToARegisteredLiveMainWindow)
{
    // The list of received messages is shared between tests, so it is emptied before anything is
    // counted.
    clienttest::Received().clear();
    CStubMainWindow window;
    ASSERT_TRUE(window.Get());
    CUILogic ui;

    ui.CheckAppUpdate();
    ui.ShowHomePage();
    EXPECT_TRUE(ReceivedMessages().empty()) << "nothing before the main window exists";

    ui.SetMainDlg(window.Get());
    ui.CheckAppUpdate();
    ui.ShowHomePage();
    EXPECT_EQ(kBothMessages, ReceivedMessages());

    // A handle value other than the stub's: only the registered window's own end may clear the
    // registration.
    ui.OnMainDlgDestroyed(reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234)));
    EXPECT_EQ(window.Get(), ui.GetMainDlg()) << "another window's end changes nothing";
    ui.OnMainDlgDestroyed(window.Get());
    EXPECT_EQ(nullptr, ui.GetMainDlg());
    ui.CheckAppUpdate();
    ui.ShowHomePage();
    // The list was not cleared since the middle stage, so a count of 2 means that the last two
    // calls added nothing.
    EXPECT_EQ(2u, ReceivedMessages().size()) << "nothing after the main window went";
}

TEST(ClientVersion, OffersOnlyNewerVersions)
{
    struct {
        const wchar_t* installed;
        const wchar_t* offered;
        int order;  // 0 equal, 1 installed newer, 2 offered newer
    } cases[] = {
        {L"1.0.0.5", L"2.0", 2},  // other part count, newer: kept
        {L"2.0.0.5", L"1.0", 1},  // other part count, older: no downgrade
        {L"1.2.3.4", L"1.2.3.4", 0}, {L"1.2.3.4", L"1.2.3.5", 2},
        {L"1.2.3.4", L"1.2.3", 1},   {L"1.2.3.4", L"1.2.x.9", 1},  // a part that is no number reads as 0
        {L"1.2.3", L"1.2.3.0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.order, CompareVersionPadded(c.installed, c.offered))
            << "installed " << c.installed << ", offered " << c.offered;
}

// The getConfig answer on the UI thread, with a controller and a stub main
// window.
class GetConfigAnswer : public ::testing::Test {
protected:
    // Makes a new controller for each test, so no stored offer or home address carries over from
    // another one. The stub must be registered for the answer's messages to arrive.
    void SetUp() override
    {
        m_center = SControlCenter::CreateInstance();
        ASSERT_NE(nullptr, m_center);
        m_center->GetLoginLogic()->WaitMachineInfo();
        ASSERT_TRUE(m_window.Get());
        m_center->GetUILogic()->SetMainDlg(m_window.Get());
    }
    void TearDown() override
    {
        // Unregisters the stub while the controller still exists; m_window itself is destroyed
        // only after TearDown. A test may have done this already, as the last one does.
        m_center->GetUILogic()->OnMainDlgDestroyed(m_window.Get());
        SControlCenter::DeleteInstance();
    }

    CDataCenter& Data() { return *m_center->GetDataCenter(); }

    // Not owned through this pointer: DeleteInstance frees the controller.
    SControlCenter* m_center = nullptr;
    CStubMainWindow m_window;
};

TEST_F(GetConfigAnswer, HasNoNewVersionBeforeAnyAnswer) { EXPECT_FALSE(m_center->GetLoginLogic()->HasNewVersion()); }

// Feeds one answer per row straight into OnGetConfigResponse, without a transfer, and checks the
// stored home address, the stored offer and the messages. Rejected answers must leave everything
// as it was.
TEST_F(GetConfigAnswer, Table)
{
    const std::string offer = R"("versionUpdate":{"updateStatus":1,"updateType":2,"version":"%V","updateTip":"tip",)"
                              R"("url":"https://u.example/up.exe","MD5":"0A1B","platform":"windows"})";
    // Puts the version in place of the two characters "%V". The offer text closes its own object,
    // so the two braces added here close "data" and the whole answer.
    auto withOffer = [&](const std::string& version) {
        std::string text = offer;
        text.replace(text.find("%V"), 2, version);
        return R"({"code":0,"data":{"homeUrl":"https://h.example/home",)" + text + "}}";
    };
    // In handled rows the home address is replaced even when the answer has none, giving an empty
    // text, while the offer stays "earlier" unless "versionUpdate" is present. An offer that is
    // not newer keeps its version but gets status 0; one sent with status 0 loses its version too.
    // A code that is missing, "0" or not numeric counts as success.
    struct {
        const char* name;
        int state;
        std::string answer;
        const wchar_t* installed;
        bool handled;  // stored and sent
        const wchar_t* homeUrl;  // after the answer
        int updateStatus;  // of the stored record after the answer
        const wchar_t* offeredVersion;
    } cases[] = {
        {"newer offer, other part count", 3, withOffer("2.0"), L"1.0.0.5", true, L"https://h.example/home", 1, L"2.0"},
        {"older offer, other part count", 3, withOffer("1.0"), L"2.0.0.5", true, L"https://h.example/home", 0, L"1.0"},
        {"equal offer", 3, withOffer("1.2.3.4"), L"1.2.3.4", true, L"https://h.example/home", 0, L"1.2.3.4"},
        {"newer last part", 3, withOffer("1.2.3.5"), L"1.2.3.4", true, L"https://h.example/home", 1, L"1.2.3.5"},
        {"code as text 0", 3, R"({"code":"0","data":{"homeUrl":"http://h.example/a"}})", L"1.0.0.1", true,
         L"http://h.example/a", 1, L"earlier"},
        {"code missing", 3, R"({"data":{"homeUrl":"file:///c:/x.html"}})", L"1.0.0.1", true, L"file:///c:/x.html", 1,
         L"earlier"},
        {"code not numeric", 3, R"({"code":"ok","data":{"homeUrl":"https://h.example/b"}})", L"1.0.0.1", true,
         L"https://h.example/b", 1, L"earlier"},
        {"keys in other case", 3, R"({"CODE":0,"DATA":{"HOMEURL":"https://h.example/c"}})", L"1.0.0.1", true,
         L"https://h.example/c", 1, L"earlier"},
        {"no data", 3, R"({"code":0})", L"1.0.0.1", true, L"", 1, L"earlier"},
        {"status 0", 3, R"({"code":0,"data":{"versionUpdate":{"updateStatus":0,"version":"9.0"}}})", L"1.0.0.1", true,
         L"", 0, L""},
        {"status as text", 3, R"({"code":0,"data":{"versionUpdate":{"updateStatus":"1","version":"9.0"}}})", L"1.0.0.1",
         true, L"", 1, L"9.0"},
        {"code 1", 3, R"({"code":1,"message":"no","data":{"homeUrl":"https://h.example/x"}})", L"1.0.0.1", false,
         L"before", 1, L"earlier"},
        {"failed transfer", 4, withOffer("9.0"), L"1.0.0.1", false, L"before", 1, L"earlier"},
        {"not JSON", 3, "<html>busy</html>", L"1.0.0.1", false, L"before", 1, L"earlier"},
        {"empty", 3, "", L"1.0.0.1", false, L"before", 1, L"earlier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one controller, so each starts from the same known offer and address.
        // Values that no answer contains make "left alone" distinguishable from "replaced".
        AppUpdateInfo earlier;
        earlier.updateStatus = 1;
        earlier.updateType = 1;
        earlier.version = L"earlier";
        Data().SetUpdateInfo(earlier);
        Data().SetHomeUrl(L"before");
        Data().SetFileVersion(c.installed);
        // Emptied last, so that only messages caused by the answer are compared.
        clienttest::Received().clear();

        m_center->GetWebRequest()->OnGetConfigResponse(c.state, "", "/Init/getConfig", c.answer, 0);

        EXPECT_EQ(c.homeUrl, Data().GetHomeUrl());
        const AppUpdateInfo& stored = Data().GetUpdateInfo();
        EXPECT_EQ(c.updateStatus, stored.updateStatus);
        EXPECT_EQ(c.offeredVersion, stored.version);
        // HasNewVersion has to follow the stored status, so it stays true after a rejected answer:
        // the earlier offer with status 1 is still there.
        EXPECT_EQ(c.updateStatus > 0, m_center->GetLoginLogic()->HasNewVersion());
        // Either both messages arrive, in order, or none. They are sent for handled answers even
        // without a new version.
        EXPECT_EQ(c.handled ? kBothMessages : std::vector<UINT>(), ReceivedMessages());
    }
}

// Checks each field of an offer, then that a second answer overrides the first.
TEST_F(GetConfigAnswer, StoresTheWholeOfferAndReplacesAnEarlierOne)
{
    Data().SetFileVersion(L"1.0.0.1");
    const std::string answer = R"({"code":0,"data":{"homeUrl":"https://h.example/home","versionUpdate":)"
                               R"({"updateStatus":2,"updateType":"1","version":"1.0.1.0",)"
                               R"("updateTip":"new \u00e9","url":"https://u.example/up.exe","MD5":"0A1B"}}})";
    m_center->GetWebRequest()->OnGetConfigResponse(NSNET::kTaskSucceeded, "", "", answer, 0);
    const AppUpdateInfo& stored = Data().GetUpdateInfo();
    EXPECT_EQ(2, stored.updateStatus);
    EXPECT_EQ(1, stored.updateType);
    EXPECT_EQ(L"1.0.1.0", stored.version);
    EXPECT_EQ(L"new \u00e9", stored.updateTip);
    EXPECT_EQ(L"https://u.example/up.exe", stored.url);
    EXPECT_EQ(L"0A1B", stored.MD5);

    // A later offer of the installed version replaces it: no offer stays.
    m_center->GetWebRequest()->OnGetConfigResponse(
        NSNET::kTaskSucceeded, "", "", R"({"code":0,"data":{"versionUpdate":{"updateStatus":1,"version":"1.0.0.1"}}})",
        0);
    EXPECT_EQ(0, Data().GetUpdateInfo().updateStatus);
    EXPECT_FALSE(m_center->GetLoginLogic()->HasNewVersion());
}

TEST_F(GetConfigAnswer, AnAnswerAfterTheMainWindowWentIsDropped)
{
    clienttest::Received().clear();
    // Only the registration ends here. The stub window still exists, so a message sent to it by
    // mistake would appear in the list.
    m_center->GetUILogic()->OnMainDlgDestroyed(m_window.Get());
    m_center->GetWebRequest()->OnGetConfigResponse(NSNET::kTaskSucceeded, "", "",
                                                   R"({"code":0,"data":{"homeUrl":"https://h.example/late"}})", 0);
    // Only the messages are dropped: the answer's data is stored all the same.
    EXPECT_EQ(L"https://h.example/late", Data().GetHomeUrl());
    EXPECT_TRUE(ReceivedMessages().empty());
}

}  // namespace
