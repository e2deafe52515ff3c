/*
 * Reads and writes INI settings through the Windows profile functions, appends timestamped lines
 * to a log file, wraps the Agora messaging client for one process, and answers questions about
 * module paths. The INI class keeps only a path and an opened flag, so each access goes back to
 * the profile functions. The log writer and the client wrapper each serialise their callers with a
 * mutex of their own. The wrapper needs Init before a login and JoinChannel before a channel
 * message; after Release, Init may run again.
 */
#include "media/agora_signal_tools.h"

#include <windows.h>

#include <cstdio>

#include "common/guarded.h"
#include "common/scoped_handle.h"
#include "common/string_utils.h"
#include "media/rtm_text.h"
#include "platform/glog/glog.h"

using namespace agora::rtm;

namespace {

// Counted in wide characters, terminators included, so a single value keeps at most 1023
// characters. The profile functions cut longer content to fit.
const DWORD kProfileBuffer = 1024;

// The first call asks for the size, the second converts. A length of -1 makes both count the
// terminator, so "abc" gives 4. Null, empty or unconvertible text gives an empty string.
std::wstring ToWide(const char* text, UINT codePage)
{
    if (!text || !*text)
        return std::wstring();
    const int count = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (count <= 1)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(codePage, 0, text, -1, &wide[0], count);
    // Drops the terminator that the conversion wrote into the string; otherwise size() would be
    // one too large and appended text would follow a null.
    wide.resize(static_cast<size_t>(count) - 1);
    return wide;
}

// The reverse of ToWide for the system code page, with the same two passes. Characters that the
// code page lacks are replaced, not reported.
std::string ToSystemCodePage(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    const int count = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (count <= 1)
        return std::string();
    std::string narrow(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &narrow[0], count, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(count) - 1);
    return narrow;
}

// Takes one byte per character with no code page involved: 0x0041 stays "A", while 0x4E2D becomes
// 0x2D, "-".
std::string LowBytes(const std::wstring& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text)
        narrow += static_cast<char>(c & 0xFF);
    return narrow;
}

// The strings of a double-null-terminated list as the profile functions fill it.
std::vector<std::wstring> SplitList(const wchar_t* list, DWORD length)
{
    std::vector<std::wstring> items;
    DWORD at = 0;
    // Stops at the empty string that closes the list or at the reported length. For "a=1", null,
    // "b=2", null the length is 8, and `at` goes 0, 4, 8.
    while (at < length && list[at]) {
        std::wstring item(list + at);
        at += static_cast<DWORD>(item.size()) + 1;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

// ---- CIniBase ----

CIniBase::CIniBase(const std::wstring& path) : m_path(path)
{
    // OPEN_ALWAYS creates a missing file and leaves an existing one untouched. The handle is local
    // to the constructor, so the file isn't held open while the profile functions work on it.
    const CScopedHandle file(CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Success is judged by the handle, because OPEN_ALWAYS sets a last error even when it succeeds
    // on an existing file.
    m_ready = file.IsValid();
    if (!m_ready)
        GLog::ErrorLogFmt("CIniBase: file not opened, error=%lu", GetLastError());
}

// A null section or key becomes an empty string and never reaches the system as a null pointer,
// which the profile function would take as a request to list names.
std::string CIniBase::ReadString(const char* section, const char* key) const
{
    std::vector<wchar_t> buffer(kProfileBuffer);
    GetPrivateProfileStringW(ToWide(section, CP_ACP).c_str(), ToWide(key, CP_ACP).c_str(), L"", buffer.data(),
                             kProfileBuffer, m_path.c_str());
    return ToSystemCodePage(buffer.data());
}

// As c_str() is never null, this call can't trigger the profile function's deletion of a key or
// section, which a null argument would.
bool CIniBase::WriteString(const char* section, const char* key, const std::string& value)
{
    return WritePrivateProfileStringW(ToWide(section, CP_ACP).c_str(), ToWide(key, CP_ACP).c_str(),
                                      ToWide(value.c_str(), CP_ACP).c_str(), m_path.c_str()) != 0;
}

std::map<std::string, std::string> CIniBase::ReadSection(const char* section) const
{
    std::vector<wchar_t> buffer(kProfileBuffer, L'\0');
    const DWORD got =
        GetPrivateProfileSectionW(ToWide(section, CP_ACP).c_str(), buffer.data(), kProfileBuffer, m_path.c_str());
    std::map<std::string, std::string> values;
    for (const std::wstring& line : SplitList(buffer.data(), got)) {
        const size_t equals = line.find(L'=');
        // Without "=", find gives npos and substr takes the whole line as the key. For "mode=a=b"
        // the key is "mode" and the value "a=b"; a repeated key keeps its last value.
        const std::string key = LowBytes(line.substr(0, equals));
        values[key] = equals == std::wstring::npos ? std::string() : LowBytes(line.substr(equals + 1));
    }
    return values;
}

std::vector<std::string> CIniBase::GetSectionNames() const
{
    std::vector<wchar_t> buffer(kProfileBuffer, L'\0');
    const DWORD got = GetPrivateProfileSectionNamesW(buffer.data(), kProfileBuffer, m_path.c_str());
    std::vector<std::string> names;
    for (const std::wstring& name : SplitList(buffer.data(), got))
        names.push_back(LowBytes(name));
    return names;
}

// ---- CSignalSdkLog ----

CSignalSdkLog::CSignalSdkLog() : m_path(GetProgramFolder() + L"AgoraSignalSDK.log") { _Open(); }

CSignalSdkLog::CSignalSdkLog(const std::wstring& path) : m_path(path) { _Open(); }

CSignalSdkLog::~CSignalSdkLog() = default;

// Runs only from the constructors, so it takes no lock. On failure m_file stays invalid, and Write
// then returns false each time.
void CSignalSdkLog::_Open()
{
    HANDLE file = CreateFileW(m_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        GLog::ErrorLogFmt("CSignalSdkLog: file not opened, error=%lu", GetLastError());
        return;
    }
    m_file.Reset(file);
    SYSTEMTIME now;
    GetLocalTime(&now);
    char header[128];
    // The month is padded with a zero and the day with a blank, so day 5 of month 3 prints as "03
    // 5".
    const int length =
        std::snprintf(header, sizeof(header), "\r\n Local Date: %d %02d %2d Local Time: %02d:%02d:%02d \r\n", now.wYear,
                      now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
    DWORD written = 0;
    // A file opened this way starts at offset 0; without the move the header would overwrite the
    // oldest entries.
    SetFilePointer(file, 0, nullptr, FILE_END);
    WriteFile(file, header, static_cast<DWORD>(length), &written, nullptr);
}

bool CSignalSdkLog::Write(int level, const char* text)
{
    static const char* const kLevels[] = {"[SDK_ERROR]", "[SDK_API]", "[SDK_CALLBACK]", "[SDK_LOG]"};
    // Checked before `level` is used as an index into kLevels.
    if (level < 0 || level > 3 || !text)
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_file.IsValid())
        return false;
    HANDLE file = m_file.Get();
    // Entries 1 to 99 append; the 100th first empties the file, the header line included, and so
    // does the 200th. The count starts at zero for each object and includes writes that fail.
    if (++m_writes % 100 == 0) {
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        // Cuts the file at the current position, so the pointer must already be at the start.
        SetEndOfFile(file);
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "%s %02d:%02d:%02d:%03d ; ", kLevels[level], now.wHour, now.wMinute,
                  now.wSecond, now.wMilliseconds);
    const std::string line = std::string(stamp) + text + "\r\n";
    DWORD written = 0;
    // Moves to the end for each entry, since the file is shared for writing and may have grown
    // elsewhere.
    SetFilePointer(file, 0, nullptr, FILE_END);
    return WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
}

// ---- CRtmServiceWrap ----

CRtmServiceWrap& CRtmServiceWrap::GetInstance()
{
    static CRtmServiceWrap instance;
    return instance;
}

// m_service is set only after initialize succeeds, so a non-null pointer means a usable client.
// The handler is passed as a raw pointer and must stay alive until Release.
bool CRtmServiceWrap::Init(const std::string& appIdUtf8, IRtmServiceEventHandler* handler)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_service) {
        GLog::ErrorLog("CRtmServiceWrap::Init: already initialised");
        return false;
    }
    IRtmService* service = createRtmService();
    if (!service) {
        GLog::ErrorLog("CRtmServiceWrap::Init: no service client");
        return false;
    }
    const int result = service->initialize(appIdUtf8.c_str(), handler);
    if (result != 0) {
        GLog::ErrorLogFmt("CRtmServiceWrap::Init: service refused, appId=%s, result=%d", appIdUtf8.c_str(), result);
        // The refused client was not stored in m_service, so Release could not free it later.
        service->release(false);
        return false;
    }
    m_service = service;
    return true;
}

// The channel goes before the service that created it. A second call finds both pointers null and
// does nothing; the stored user and channel ids remain.
void CRtmServiceWrap::Release()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_channel) {
        m_channel->release();
        m_channel = nullptr;
    }
    if (m_service) {
        m_service->release(false);
        m_service = nullptr;
    }
}

int CRtmServiceWrap::Login(const std::string& token, const std::string& userId)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_service)
        return -1;
    // Stored before the request, so GetUserId gives the last id tried even if the service refuses
    // it.
    m_userId = userId;
    const int result = m_service->login(token.c_str(), CodePage936ToUtf8(userId).c_str());
    GLog::InfoLogFmt("CRtmServiceWrap::Login: userId=%s, result=%d", userId.c_str(), result);  // never the token
    return result;
}

int CRtmServiceWrap::Logout()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_service ? m_service->logout() : -1;
}

int CRtmServiceWrap::JoinChannel(const std::string& channelId, IChannelEventHandler* handler)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_service)
        return -1;
    if (m_channel) {
        m_channel->release();
        m_channel = nullptr;
    }
    m_channelId = channelId;
    m_channel = m_service->createChannel(CodePage936ToUtf8(channelId).c_str(), handler);
    if (!m_channel) {
        GLog::ErrorLogFmt("CRtmServiceWrap::JoinChannel: channel refused, channelId=%s", channelId.c_str());
        return -1;
    }
    return m_channel->join();
}

// The channel object is kept after leaving; the next JoinChannel or Release frees it.
int CRtmServiceWrap::LeaveChannel()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_channel ? m_channel->leave() : -1;
}

// A null peerId selects the channel. A peer message needs only the service, a channel message
// needs a joined channel object as well.
int CRtmServiceWrap::_Send(const std::string* peerId, const std::string& text, bool option)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_service || (!peerId && !m_channel))
        return -1;
    IMessage* message = m_service->createMessage();
    if (!message)
        return -1;
    message->setText(CodePage936ToUtf8(text).c_str());
    SendMessageOptions options;
    options.enableOfflineMessaging = option;
    options.enableHistoricalMessaging = false;
    const int result = peerId ? m_service->sendMessageToPeer(CodePage936ToUtf8(*peerId).c_str(), message, options)
                              : m_channel->sendMessage(message, options);
    // The message belongs to this method and is released whether or not the send was accepted.
    message->release();
    return result;
}

int CRtmServiceWrap::SendChannelMessage(const std::string& text, bool option) { return _Send(nullptr, text, option); }

int CRtmServiceWrap::SendPeerMessage(const std::string& peerId, const std::string& text, bool option)
{
    return _Send(&peerId, text, option);
}

std::string CRtmServiceWrap::GetUserId()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_userId;
}

std::string CRtmServiceWrap::GetChannelId()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_channelId;
}

// ---- version, paths, numbers ----

std::string GetSignalSdkVersion()
{
    const char* version = getRtmSdkVersion();
    return version ? version : "";
}

std::wstring GetModuleFullPath(const wchar_t* moduleName)
{
    // This lookup doesn't raise the module's reference count, so there is nothing to free.
    HMODULE module = GetModuleHandleW(moduleName);
    if (!module)
        return std::wstring();
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD got = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (got == 0)
            return std::wstring();
        // A result equal to the buffer size means the path was cut. A path of 260 characters fails
        // the test at 260 and is read again with 520.
        if (got < path.size())
            return std::wstring(path.data(), got);
        path.resize(path.size() * 2);
    }
}

std::wstring GetModuleFolder(const wchar_t* moduleName)
{
    const std::wstring full = GetModuleFullPath(moduleName);
    const size_t slash = full.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : full.substr(0, slash + 1);
}

std::wstring GetModuleFileNameOnly(const wchar_t* moduleName)
{
    const std::wstring full = GetModuleFullPath(moduleName);
    // Without a backslash npos + 1 wraps to 0, so the whole text, even an empty one, is returned.
    return full.substr(full.find_last_of(L'\\') + 1);
}

std::wstring GetProgramFullPath() { return GetModuleFullPath(nullptr); }

std::wstring GetProgramFolder() { return GetModuleFolder(nullptr); }

std::wstring GetProgramFileName() { return GetModuleFileNameOnly(nullptr); }

std::string NumberToText(long long value) { return std::to_string(value); }

int TextToNumber(const std::string& text) { return LeadingDecimalInt(text.c_str()); }
