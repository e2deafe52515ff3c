// The texts that describe this client and its login: the machine, the
// program's version, the login token and the operating system. Each program
// fills one at start-up on the UI thread; read without a lock from every
// thread afterwards. The login token lives here in memory only; nothing here
// logs.
#pragma once

#include <string>

class CDataBase {
public:
    CDataBase() = default;
    virtual ~CDataBase() = default;
    CDataBase(const CDataBase&) = delete;
    CDataBase& operator=(const CDataBase&) = delete;

    // Getters hand out the member's characters (never null), valid until the
    // member is set again.
    virtual void SetRegMacAddr(const wchar_t* text) { _Assign(m_regMacAddr, text); }
    virtual const wchar_t* GetRegMacAddr() const { return m_regMacAddr.c_str(); }
    virtual void SetLoginToken(const wchar_t* text) { _Assign(m_loginToken, text); }
    virtual const wchar_t* GetLoginToken() const { return m_loginToken.c_str(); }
    virtual void SetFileVersion(const wchar_t* text) { _Assign(m_fileVersion, text); }
    virtual const wchar_t* GetFileVersion() const { return m_fileVersion.c_str(); }
    virtual void SetUserKey(const wchar_t* text) { _Assign(m_userKey, text); }
    virtual const wchar_t* GetUserKey() const { return m_userKey.c_str(); }
    virtual void SetOsBit(const wchar_t* text) { _Assign(m_osBit, text); }
    virtual const wchar_t* GetOsBit() const { return m_osBit.c_str(); }
    virtual void SetOsName(const wchar_t* text) { _Assign(m_osName, text); }
    virtual const wchar_t* GetOsName() const { return m_osName.c_str(); }
    virtual void SetLsStartTime(const wchar_t* text) { _Assign(m_lsStartTime, text); }
    virtual const wchar_t* GetLsStartTime() const { return m_lsStartTime.c_str(); }

    void SetLogFilePrefix(const wchar_t* text) { _Assign(m_logFilePrefix, text); }
    const wchar_t* GetLogFilePrefix() const { return m_logFilePrefix.c_str(); }

private:
    // A null text reads as empty.
    static void _Assign(std::wstring& member, const wchar_t* text) { member = text ? text : L""; }

    std::wstring m_regMacAddr;
    std::wstring m_loginToken;
    std::wstring m_fileVersion;
    std::wstring m_userKey;
    std::wstring m_osBit;
    std::wstring m_osName;
    std::wstring m_lsStartTime;
    std::wstring m_logFilePrefix;
};
