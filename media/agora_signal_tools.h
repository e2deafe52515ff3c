// What the messaging adapter's module offers besides the adapter itself: the
// INI file base of its settings file, a writer of the messaging SDK's own log
// file, a second, simpler wrapper of the service client for one process, the
// SDK's version text and small path and text helpers. Only the settings file
// is set up when the program runs; the rest stands ready for callers.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/scoped_handle.h"
#include "platform/rtmsdk/rtm_sdk.h"

// An INI file through the system's profile functions. Making one opens the
// file for reading (shared read and write), creating it empty when it is
// absent, and records whether that worked.
class CIniBase {
public:
    explicit CIniBase(const std::wstring& path);
    virtual ~CIniBase() = default;

    bool IsReady() const { return m_ready; }
    const std::wstring& GetPath() const { return m_path; }

    // A value in the system code page, read with a 1024-character buffer; ""
    // when the key is missing.
    std::string ReadString(const char* section, const char* key) const;
    // True when the system wrote it.
    bool WriteString(const char* section, const char* key, const std::string& value);
    // Every "key=value" line of a section (1024-character buffer), split at its
    // first "=", each character narrowed to its low byte; a line without "="
    // is a key with an empty value.
    std::map<std::string, std::string> ReadSection(const char* section) const;
    // The names of the file's sections (1024-character buffer), narrowed the same way.
    std::vector<std::string> GetSectionNames() const;

private:
    std::wstring m_path;
    bool m_ready = false;
};

// The messaging SDK's log file, "AgoraSignalSDK.log" in the program's folder
// unless another path is given: appended to, it starts with a line of the
// local date and time; each entry is one line "[SDK_ERROR]", "[SDK_API]",
// "[SDK_CALLBACK]" or "[SDK_LOG]" (levels 0 to 3) with the local time to the
// millisecond and the text. The file is emptied before every 100th entry, so it
// never grows without bound. Thread-safe.
class CSignalSdkLog {
public:
    CSignalSdkLog();
    explicit CSignalSdkLog(const std::wstring& path);
    ~CSignalSdkLog();
    CSignalSdkLog(const CSignalSdkLog&) = delete;
    CSignalSdkLog& operator=(const CSignalSdkLog&) = delete;

    bool IsOpen() const { return m_file.IsValid(); }
    // False for a level outside 0..3, a null text or a failed write.
    bool Write(int level, const char* text);

private:
    void _Open();
    std::wstring m_path;
    std::mutex m_lock;
    CScopedHandle m_file;
    unsigned m_writes = 0;
};

// A second, simpler wrapper of the messaging service client, one per process.
// Texts and ids are narrow text in code page 936 and go to the service as
// UTF-8; the send options carry `option` as their first flag, the second
// stays false. Results are the service's (0 accepted), or -1 when there is no
// service client or channel. Callbacks come on the service's thread.
class CRtmServiceWrap {
public:
    static CRtmServiceWrap& GetInstance();

    // Creates and initialises the service client; false (with a log line) when
    // either step fails or a client exists already.
    bool Init(const std::string& appIdUtf8, agora::rtm::IRtmServiceEventHandler* handler);
    // Releases the channel and the client; no callback comes after it returns.
    void Release();
    int Login(const std::string& token, const std::string& userId);
    int Logout();
    // Makes a channel object for `channelId` (replacing an earlier one) and joins it.
    int JoinChannel(const std::string& channelId, agora::rtm::IChannelEventHandler* handler);
    int LeaveChannel();
    int SendChannelMessage(const std::string& text, bool option);
    int SendPeerMessage(const std::string& peerId, const std::string& text, bool option);
    std::string GetUserId();
    std::string GetChannelId();

private:
    CRtmServiceWrap() = default;
    int _Send(const std::string* peerId, const std::string& text, bool option);

    std::mutex m_lock;
    agora::rtm::IRtmService* m_service = nullptr;
    agora::rtm::IChannel* m_channel = nullptr;
    std::string m_userId;
    std::string m_channelId;
};

// The messaging SDK's version text ("" when it gives none).
std::string GetSignalSdkVersion();

// Paths of a loaded module by its name (null: the program itself); "" when no
// such module is loaded. The folder ends with "\".
std::wstring GetModuleFullPath(const wchar_t* moduleName);
std::wstring GetModuleFolder(const wchar_t* moduleName);
std::wstring GetModuleFileNameOnly(const wchar_t* moduleName);
std::wstring GetProgramFullPath();
std::wstring GetProgramFolder();
std::wstring GetProgramFileName();

// Decimal text of a number, and the leading decimal number of a text as atoi
// reads it (0 without digits, clamped to the int range).
std::string NumberToText(long long value);
int TextToNumber(const std::string& text);
