// A whole run of Hubvane.exe installing what the software-installation page
// lists, against the client web API fixture over HTTPS: message 1039 posted
// to the main window opens the installer, whose page installs a zip item
// (extracted by the real 7z.dll) and a signed exe item (checked and run
// hidden with its parameters), both with their digests required, and
// reports the statuses it received to the fixture. "--stop" ends the run.
#include <gtest/gtest.h>

#include <windows.h>

#include <cjson/cJSON.h>

#include <sstream>
#include <string>
#include <vector>

#include "client/tests/hub_process.h"
#include "tests/support/program_copy.h"
#include "tests/support/test_env.h"

namespace {

using namespace hubtest;

// The statuses the page reported for the case, as "name version status"; empty
// while it has not reported.
std::vector<std::string> PageReport(const std::string& tag)
{
    std::vector<std::string> out;
    std::istringstream in(vanetest::ReadFileBytes(vanetest::FixtureFile("install_report.jsonl")));
    for (std::string line; std::getline(in, line);) {
        cJSON* json = cJSON_Parse(line.c_str());
        const cJSON* which = cJSON_GetObjectItemCaseSensitive(json, "case");
        if (cJSON_IsString(which) && tag == which->valuestring) {
            const cJSON* entry = nullptr;
            cJSON_ArrayForEach(entry, cJSON_GetObjectItemCaseSensitive(json, "received"))
            {
                const cJSON* item = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(entry, "items"), 0);
                const cJSON* name = cJSON_GetObjectItemCaseSensitive(item, "name");
                const cJSON* version = cJSON_GetObjectItemCaseSensitive(item, "version");
                const cJSON* status = cJSON_GetObjectItemCaseSensitive(item, "status");
                out.push_back(std::string(cJSON_IsString(name) ? name->valuestring : "?") + " " +
                              (cJSON_IsString(version) ? version->valuestring : "?") + " " +
                              (cJSON_IsNumber(status) ? std::to_string(status->valueint) : "?"));
            }
        }
        cJSON_Delete(json);
    }
    return out;
}

TEST(HubvaneWholeRun, InstallerPageInstallsAZipAndASignedExe)
{
    ASSERT_FALSE(vanetest::FixtureDir().empty()) << "runs with its fixture step";
    ASSERT_TRUE(NoHubvaneLeft());
    vanetest::CProgramCopy copy;
    ASSERT_TRUE(copy.MakeFolder(L"hubinstall")) << copy.Error();
    const std::wstring folder = copy.Folder();
    const std::string base = vanetest::FixtureValue("BASE");
    ASSERT_TRUE(MakeHubFolder(folder, true,
                              "[classroom]\nweb_api_base=" + base + "\n[browser]\nbridge_origins=" + base +
                                  "\n[install]\nrequire_digests=true\n"));
    ASSERT_TRUE(CopyFileW((vanetest::ProgramFolder() + L"7z.dll").c_str(), (folder + L"7z.dll").c_str(), FALSE));

    SRun hub = Start(folder + L"Hubvane.exe", L"");
    const HWND main = WaitMainWindow(hub.pid);
    ASSERT_TRUE(main) << Log(folder, hub.pid);
    ASSERT_TRUE(PostMessageW(main, WM_USER + 15, 0, 0));

    std::vector<std::string> report;
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            report = PageReport("hub");
            return !report.empty();
        },
        kWaitMs))
        << Log(folder, hub.pid);
    EXPECT_EQ((std::vector<std::string>{"Tool 1.0 1", "Tool 1.0 2", "Setup 2.0 1", "Setup 2.0 2"}), report);

    // The archive's files under the item's folder, the installer's marker
    // (its command line and working folder) beside the downloaded file.
    const std::wstring tool = folder + L"temp\\vane_tools\\tool\\";
    EXPECT_EQ("tool readme\r\n", vanetest::ReadFileBytes(tool + L"readme.txt"));
    std::string config;
    for (int i = 0; i < 100; ++i)
        config += "x=1\n";
    EXPECT_EQ(config, vanetest::ReadFileBytes(tool + L"bin\\tool.cfg"));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((tool + L"bin\\empty.dat").c_str()));
    const std::string marker = vanetest::ReadFileBytes(folder + L"temp\\tavix\\download\\setup.exe.marker");
    EXPECT_NE(std::string::npos, marker.find("/quiet --mode=all")) << marker;

    SRun stop = Start(folder + L"Hubvane.exe", L"--stop");
    EXPECT_EQ(0u, WaitExit(stop));
    WaitExit(hub);
    EXPECT_TRUE(NoHubvaneLeft());
}

}  // namespace
