// Reads a Roomvane command line with Roomvane's own reader (the classroom's
// controller) and writes what it took from it, one "key=value" a line (UTF-8):
//     client_roomvane_reader <line file> <result file>
// Hubvane's tests compare it with what Hubvane wrote; the two programs'
// classes share names, so the reader lives in a program of its own.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "roomvane/control_center.h"
#include "roomvane/login_logic.h"
#include "classroom/model/data_center.h"
#include "common/utf8.h"

namespace {

std::string ReadAll(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    std::string content;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0)
        content.append(chunk, got);
    CloseHandle(file);
    return content;
}

void Add(std::string& out, const char* key, const std::wstring& value)
{
    out += key;
    out += "=";
    out += WideToUtf8(value.c_str());
    out += "\n";
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    // The reader takes the parameter list: the program's quoted path and the
    // blank after it are not part of it (read whole, the first key would be
    // glued to the path and lost).
    std::wstring line = Utf8ToWide(ReadAll(argv[1]).c_str());
    if (!line.empty() && line[0] == L'"') {
        const size_t close = line.find(L'"', 1);
        const size_t start = close == std::wstring::npos ? close : line.find_first_not_of(L' ', close + 1);
        line = start == std::wstring::npos ? std::wstring() : line.substr(start);
    }
    SControlCenter* center = SControlCenter::CreateInstance(line);
    if (!center || !center->GetDataCenter() || !center->GetLoginLogic())
        return 3;
    const CDataCenter* data = center->GetDataCenter();
    std::string out;
    Add(out, "fileVersion", data->GetFileVersion());
    Add(out, "identity", std::to_wstring(center->GetLoginLogic()->GetIdentity()));
    Add(out, "liveInfo", data->GetLiveInfo());
    Add(out, "logFilePrefix", data->GetLogFilePrefix());
    Add(out, "loginToken", data->GetLoginToken());
    Add(out, "lsStartTime", data->GetLsStartTime());
    Add(out, "osBit", data->GetOsBit());
    Add(out, "osName", data->GetOsName());
    Add(out, "regMacAddr", data->GetRegMacAddr());
    Add(out, "userKey", data->GetUserKey());
    SControlCenter::DeleteInstance();

    HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 4;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == out.size() ? 0 : 5;
}
