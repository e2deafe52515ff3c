// A whole run of Hubvane.exe whose getConfig offers a forced update of the
// fake installer, signed by the publisher that the run's deploy.ini pins:
// Hubvane downloads the updater into its download folder, checks it, starts
// it hidden, remembers it in config.dat and ends by itself.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "client/tests/hub_process.h"
#include "common/config_ini.h"
#include "tests/support/program_copy.h"
#include "tests/support/test_env.h"

namespace {

using namespace hubtest;

TEST(HubvaneUpdateRun, ForcedUpdateStartsTheSignedUpdaterAndEnds)
{
    ASSERT_FALSE(vanetest::FixtureDir().empty()) << "runs with its fixture step";
    ASSERT_TRUE(NoHubvaneLeft());
    vanetest::CProgramCopy copy;
    ASSERT_TRUE(copy.MakeFolder(L"hubupdate")) << copy.Error();
    const std::wstring folder = copy.Folder();
    const std::string base = vanetest::FixtureValue("BASE");
    ASSERT_TRUE(MakeHubFolder(folder, true,
                              "[classroom]\nweb_api_base=" + base + "\n[browser]\nbridge_origins=" + base +
                                  "\n[update]\ntrusted_signers=" + vanetest::FixtureValue("TRUSTED_SHA256") + "\n"));

    SRun hub = Start(folder + L"Hubvane.exe", L"");
    ASSERT_TRUE(hub.process);
    // The run's own temporary folder holds the download folder.
    const std::wstring updater = folder + L"temp\\tavix\\download\\tavix_client_mainupdate.exe";
    std::string ran;
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            ran = vanetest::ReadFileBytes(updater + L".marker");
            return !ran.empty();
        },
        kWaitMs))
        << Log(folder, hub.pid);
    EXPECT_NE(std::string::npos, ran.find("tavix_client_mainupdate.exe")) << ran;

    // Hubvane ends by itself once the update window has closed.
    EXPECT_EQ(0u, WaitExit(hub)) << Log(folder, hub.pid);
    EXPECT_TRUE(NoHubvaneLeft());
    const std::string log = Log(folder, hub.pid);
    EXPECT_NE(std::string::npos, log.find("UpdateWndEx::DownLoadFile end")) << log;
    EXPECT_EQ(std::string::npos, log.find("UpdateWndEx::InstallFile failed")) << log;
    CConfigIni config;
    ASSERT_TRUE(config.Load((folder + L"config.dat").c_str()));
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW(updater.c_str(), MAX_PATH, full, nullptr);
    EXPECT_EQ(0, _wcsicmp(full, config.GetLastUpdateFile().c_str())) << vanetest::ReadFileBytes(folder + L"config.dat");
}

}  // namespace
