/*
 * Finds the folder of the module this code runs in, then reads the ini file there by its full path
 * through the Win32 profile API. Text values pass through one helper that turns UTF-16 into UTF-8,
 * while the two numbers are range-checked here and fall back to their defaults when out of range.
 */
#include "sense/sense_settings.h"

#include <windows.h>

#include "common/string_utils.h"

namespace {

std::wstring SettingsPath()
{
    HMODULE self = nullptr;
    // The function's own address selects the DLL rather than the host's executable, and
    // UNCHANGED_REFCOUNT means no FreeLibrary is owed.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&SettingsPath), &self);
    wchar_t path[MAX_PATH * 4] = {};
    DWORD length = GetModuleFileNameW(self, path, static_cast<DWORD>(sizeof(path) / sizeof(path[0])));
    std::wstring folder(path, length);
    const size_t slash = folder.find_last_of(L"\\/");
    folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
    return folder + L"Sensevane.ini";
}

std::string ReadText(const std::wstring& file, const wchar_t* section, const wchar_t* key)
{
    wchar_t value[1024] = {};
    GetPrivateProfileStringW(section, key, L"", value, static_cast<DWORD>(sizeof(value) / sizeof(value[0])),
                             file.c_str());
    return WideToUtf8(value);
}

}  // namespace

SenseSettings LoadSenseSettings()
{
    SenseSettings settings;
    const std::wstring file = SettingsPath();
    settings.baiduAppId = ReadText(file, L"Baidu", L"AppId");
    settings.baiduApiKey = ReadText(file, L"Baidu", L"ApiKey");
    settings.baiduSecretKey = ReadText(file, L"Baidu", L"SecretKey");
    const std::string base = ReadText(file, L"Baidu", L"BaseUrl");
    if (!base.empty())
        settings.baiduBaseUrl = base;
    const UINT timeout = GetPrivateProfileIntW(L"Sensevane", L"RequestTimeoutSec", 30, file.c_str());
    // 1 and 600 are kept; 0 and 601 both become 30.
    settings.requestTimeoutSec = timeout >= 1 && timeout <= 600 ? static_cast<long>(timeout) : 30;
    const UINT wait = GetPrivateProfileIntW(L"Sensevane", L"InputWaitMs", 5000, file.c_str());
    // Unlike the time-out, 0 is accepted here.
    settings.inputWaitMs = wait <= 600000 ? wait : 5000;
    return settings;
}
