// Installing a 200 MB 7z (LZMA2) and a 200 MB zip (Deflate) item through the
// item dialog from a loopback HTTPS server: from the download's start to the
// dialog's end (download, digest check, entry checks and extraction under
// Wine), printed beside curl, sha256sum and `7zz x` of the same files on
// Linux, timed by the fixture step in the same run.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "client/install_item.h"
#include "common/path_manager.h"
#include "platform/soui/test_hooks.h"
#include "tests/support/kit_app.h"
#include "tests/support/program_copy.h"
#include "tests/support/test_env.h"

using vanetest::FixtureFile;
using vanetest::FixtureValue;

TEST(InstallItemBench, ArchivesBesideLinuxTools)
{
    if (FixtureValue("BASE").empty())
        GTEST_SKIP() << "needs the fixture step's file server";
    const std::wstring temp = FixtureFile("temp") + L"\\";
    CreateDirectoryW(temp.c_str(), nullptr);
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    ASSERT_EQ(0u, std::wstring(CPathManager::GetInstance().GetDownloadPath()).find(temp));
    static SOUI::SApplication* app = vanetest::MakeKitApp(vanetest::LoadResourceLibrary());
    (void)app;
    const struct {
        const char* file;
        int type;
        const char* linuxKey;
    } items[] = {{"bench.7z", kItem7z, "LINUX_7Z_MS"}, {"bench.zip", kItemZip, "LINUX_ZIP_MS"}};
    for (const auto& i : items) {
        SCOPED_TRACE(i.file);
        CSoftwareItemInfo item;
        item.type = i.type;
        item.name = item.displayname = i.file;
        item.filedownloadUrl = FixtureValue("BASE") + "/files/" + i.file;
        item.filename = i.file;
        item.installdir = std::string("{Temp}bench\\") + i.file;
        // Ends the dialog only if it has not ended by itself within the bound.
        SOUI::testhooks::AnswerNextDialog(
            99, [](SOUI::SHostDialog* dlg) { vanetest::WaitUntil([dlg] { return dlg->IsEndingModal(); }, 500000); });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(kItemResultSuccess, RunInstallItemDialog(nullptr, item, nullptr));
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        const long long linuxMs = std::stoll(FixtureValue(i.linuxKey));
        printf("bench: %s item through the dialog under Wine %lld ms; curl + sha256sum + 7zz x on Linux %lld ms; "
               "ratio %.2f\n",
               i.file, ms, linuxMs, linuxMs > 0 ? static_cast<double>(ms) / static_cast<double>(linuxMs) : 0.0);
        vanetest::RemoveFolderTree(temp + L"bench\\" + std::wstring(i.file, i.file + strlen(i.file)));
    }
}
