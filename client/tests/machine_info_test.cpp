// Machine information: product versions read from modules with known version
// resources, and the texts a controller's start-up collects (this program
// carries the project's version resource).
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "browser/cef_startup.h"
#include "client/control_center.h"
#include "client/data_center.h"
#include "client/login_logic.h"
#include "common/scoped_handle.h"
#include "common/utf8.h"
#include "tests/support/test_env.h"

namespace {

TEST(ClientMachineInfo, ReadsTheProductVersionOfAModule)
{
    struct {
        const wchar_t* module;
        const wchar_t* version;
    } cases[] = {
        {L"client_version_a.dll", L"3.2.1.15"},
        {L"client_version_b.dll", L"65535.0.0.1"},
        {L"client_version_none.dll", L"0.0.0.1"},  // resources, but no version
        {L"no_such_module.dll", L"0.0.0.1"},
    };
    for (const auto& c : cases) {
        const std::wstring path = vanetest::ProgramFolder() + c.module;
        EXPECT_EQ(c.version, ReadProductVersion(path.c_str())) << c.module;
    }
    // The shipped programs carry the project's version.
    EXPECT_EQ(Utf8ToWide(VANE_PROJECT_VERSION),
              ReadProductVersion((vanetest::ProgramFolder() + L"Linkvane.exe").c_str()));
}

TEST(ClientMachineInfo, StartUpCollectsTheFourTexts)
{
    SControlCenter* center = SControlCenter::CreateInstance();
    ASSERT_NE(nullptr, center);
    CLoginLogic* login = center->GetLoginLogic();
    const std::wstring version = Utf8ToWide(VANE_PROJECT_VERSION);

    // The user agent is built at start-up on this thread, with this
    // program's version and the student's role.
    const std::wstring agent = GetBrowserUserAgent();
    const std::wstring tail = L"tavix_student_Win10(" + version + L")";
    ASSERT_GE(agent.size(), tail.size());
    EXPECT_EQ(tail, agent.substr(agent.size() - tail.size())) << WideToUtf8(agent.c_str());

    login->WaitMachineInfo();
    login->WaitMachineInfo();  // nothing left to wait for: returns at once
    CDataCenter* data = center->GetDataCenter();
    EXPECT_EQ(version, data->GetFileVersion());
    EXPECT_EQ(L"64", std::wstring(data->GetOsBit()));
    EXPECT_EQ(L"Win10", std::wstring(data->GetOsName()));
    const std::string mac = WideToUtf8(data->GetRegMacAddr());
    EXPECT_TRUE(std::regex_match(mac, std::regex("([0-9A-F]{1,2}-){5}[0-9A-F]{1,2}"))) << mac;

    // The main window's own run gives the same texts.
    data->SetFileVersion(L"");
    login->CollectMachineInfo();
    EXPECT_EQ(version, data->GetFileVersion());
    EXPECT_EQ(mac, WideToUtf8(data->GetRegMacAddr()));
    EXPECT_EQ(0, login->GetIdentity());
    SControlCenter::DeleteInstance();
}

// The main window's wait for the background run is bounded; a run that ends
// after the bound stores nothing, so it never overwrites the main window's
// own run.
TEST(ClientMachineInfo, ARunThatMissedTheWaitStoresNothing)
{
    CScopedHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CScopedHandle finished(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CLoginLogic::SMachineInfoTestHooks hooks;
    hooks.waitMs = 200;
    hooks.beforeStore = [&] { WaitForSingleObject(release.Get(), 60000); };
    hooks.afterStore = [&] { SetEvent(finished.Get()); };
    CLoginLogic::SetMachineInfoTestHooks(hooks);

    SControlCenter* center = SControlCenter::CreateInstance();
    CLoginLogic* login = center->GetLoginLogic();
    CDataCenter* data = center->GetDataCenter();
    login->WaitMachineInfo();  // gives up: the run is held
    EXPECT_EQ(L"", std::wstring(data->GetRegMacAddr()));
    login->CollectMachineInfo();
    data->SetRegMacAddr(L"from the main window");

    SetEvent(release.Get());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(finished.Get(), 60000));
    EXPECT_EQ(L"from the main window", std::wstring(data->GetRegMacAddr())) << "the late run stored its texts";
    SControlCenter::DeleteInstance();
    CLoginLogic::SetMachineInfoTestHooks(CLoginLogic::SMachineInfoTestHooks());
}

}  // namespace
