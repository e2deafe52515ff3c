// The settings file "config.dat" in the program folder: the user's media
// devices and a few client flags, one JSON object in the local data format.
// Roomvane and Hubvane share the file; each holds one instance per process.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "common/local_data.h"

class CConfigIni : public CLocalData {
public:
    // The process-wide instance, created with the defaults on the first call;
    // nothing is loaded (the owner calls Load with CPathManager::GetConfigFile).
    static std::shared_ptr<CConfigIni> GetInstance();

    CConfigIni();
    ~CConfigIni() override;

    bool GetWebglCompatible() const;
    void SetWebglCompatible(bool value);
    bool GetClearCacheNextStart() const;
    void SetClearCacheNextStart(bool value);
    bool GetDisableMediaFoundationVideoCapture() const;
    void SetDisableMediaFoundationVideoCapture(bool value);

    // Device ids as the media engine gives them (UTF-8).
    std::string GetMicphoneDev() const;
    void SetMicphoneDev(std::string id);
    std::string GetCameraDev() const;
    void SetCameraDev(std::string id);
    std::string GetCamera2Dev() const;
    void SetCamera2Dev(std::string id);
    std::string GetSpeakerDev() const;

    // Full name of the installer that the self-update last downloaded.
    std::wstring GetLastUpdateFile() const;
    void SetLastUpdateFile(const wchar_t* path);

protected:
    // Keys that are present replace their member; a value of an unexpected type
    // is ignored (flags count as set only for true or the number 1). True when
    // the text is a JSON object.
    bool _ParseUserData(const char* text) override;
    bool _SerializeUserData(char** text) override;

private:
    mutable std::mutex m_lock;
    bool m_deviceChecked = false;
    int m_videoRenderType = 0;
    bool m_webglCompatible = false;
    bool m_clearCacheNextStart = false;
    bool m_disableMediaFoundationVideoCapture = false;
    std::string m_micphoneDev;
    std::string m_cameraDev;
    std::string m_camera2Dev;
    std::string m_speakerDev;
    std::wstring m_lastUpdateFile;
};
