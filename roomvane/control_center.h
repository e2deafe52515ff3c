// Roomvane's application controller: it creates and owns every long-lived
// object of the classroom (data centre, transfer facades, class web API
// client, login logic, plug-in manager, layout metrics, room model, room
// logic, room commands, signalling manager, role UI logic) and the two
// helper-link sets, reads the command line Hubvane wrote, hands everything
// out through getters and ends the classroom's services.
//
// Created, initialised, exited and deleted on the UI thread. The getters
// are read without a lock from every thread: the members do not change
// between `Init` and the destructor, except the two helper wrappers, which
// the entry point stores before any other thread reads them.
//
// It registers itself as the classroom host and the media host of the
// process while it lives.
#pragma once

#include <memory>
#include <string>

class CLoginLogic;
class CLogicDownloader;
class CLogicUploader;
class CWebRequest;
class CWebResponseRunner;
class CDataCenter;
class CUILogic;
class CPluginManagerEx;
class LiveLayoutInfo;
class CRoomModel;
class CRoomLogic;
class CRoomUILogic;
class CRtmHandleMessageMgr;
class CProcessMessageMgr;
class CMainCamera2ProcessMsgRespHandler;
class CMainRecordingProcessMsgRespHandler;
class CMainProcessMsgMgrHelper;
class CHeartBeatHandler;
class CMainHelperProcessWrap;
class IClassroomHost;
class IMediaHost;
class IRoomContext;

class SControlCenter {
public:
    // Returns the existing controller, or builds one, makes it visible to
    // `GetInstance` and only then runs `Init`.
    static SControlCenter* CreateInstance(const std::wstring& commandLine);
    static SControlCenter* GetInstance();
    static void DeleteInstance();

    bool Init(const std::wstring& commandLine);
    bool _ParseCmdLine(const std::wstring& commandLine);
    // Ends the classroom's services; safe to call more than once.
    void Exit();

    CLoginLogic* GetLoginLogic() const { return m_loginLogic; }
    CLogicDownloader* GetDownloader() const { return m_downloader; }
    CLogicUploader* GetUploader() const { return m_uploader; }
    CWebRequest* GetWebRequest() const { return m_webRequest; }
    CWebResponseRunner* GetWebResponseRunner() const { return m_webResponseRunner; }
    CDataCenter* GetDataCenter() const { return m_dataCenter; }
    CUILogic* GetUILogic() const { return m_uiLogic; }
    CPluginManagerEx* GetPluginManager() const { return m_pluginManager; }
    LiveLayoutInfo* GetLayoutMetrics() const { return m_layoutMetrics; }
    int GetExitCode() const { return m_exitCode; }
    void SetExitCode(int code) { m_exitCode = code; }
    CRoomModel* GetRoomModel() const { return m_roomModel; }
    CRoomLogic* GetRoomLogic() const { return m_roomLogic; }
    CRoomUILogic* GetRoomUILogic() const { return m_roomUILogic; }
    CRtmHandleMessageMgr* GetRtmHandleMessageMgr() const { return m_rtmHandleMessageMgr; }

    std::shared_ptr<CProcessMessageMgr> GetCamera2ProcessMessageMgr() const { return m_camera2Channel; }
    std::shared_ptr<CMainProcessMsgMgrHelper> GetCamera2HelperMsgMgr() const { return m_camera2Helper; }
    std::shared_ptr<CHeartBeatHandler> GetCamera2HeartBeat() const { return m_camera2HeartBeat; }
    void SetCamera2HelperWrap(std::shared_ptr<CMainHelperProcessWrap> wrap) { m_camera2Wrap = std::move(wrap); }
    std::shared_ptr<CMainHelperProcessWrap> GetHelperProcessWrap() const { return m_camera2Wrap; }
    std::shared_ptr<CProcessMessageMgr> GetRecordingProcessMessageMgr() const { return m_recordingChannel; }
    std::shared_ptr<CMainProcessMsgMgrHelper> GetRecordingHelperMsgMgr() const { return m_recordingHelper; }
    std::shared_ptr<CHeartBeatHandler> GetRecordingHeartBeat() const { return m_recordingHeartBeat; }
    void SetRecordingHelperWrap(std::shared_ptr<CMainHelperProcessWrap> wrap) { m_recordingWrap = std::move(wrap); }
    std::shared_ptr<CMainHelperProcessWrap> GetHelperProcessWrap2() const { return m_recordingWrap; }

private:
    SControlCenter();
    ~SControlCenter();
    SControlCenter(const SControlCenter&) = delete;
    SControlCenter& operator=(const SControlCenter&) = delete;

    CLoginLogic* m_loginLogic = nullptr;
    CLogicDownloader* m_downloader = nullptr;
    CLogicUploader* m_uploader = nullptr;
    CWebRequest* m_webRequest = nullptr;
    CWebResponseRunner* m_webResponseRunner = nullptr;
    CDataCenter* m_dataCenter = nullptr;
    CUILogic* m_uiLogic = nullptr;
    CPluginManagerEx* m_pluginManager = nullptr;
    LiveLayoutInfo* m_layoutMetrics = nullptr;
    int m_exitCode = 0;
    CRoomModel* m_roomModel = nullptr;
    CRoomLogic* m_roomLogic = nullptr;
    CRoomUILogic* m_roomUILogic = nullptr;
    CRtmHandleMessageMgr* m_rtmHandleMessageMgr = nullptr;
    std::shared_ptr<CProcessMessageMgr> m_camera2Channel;
    std::shared_ptr<CMainCamera2ProcessMsgRespHandler> m_camera2Replies;
    std::shared_ptr<CMainProcessMsgMgrHelper> m_camera2Helper;
    std::shared_ptr<CHeartBeatHandler> m_camera2HeartBeat;
    std::shared_ptr<CMainHelperProcessWrap> m_camera2Wrap;
    std::shared_ptr<CProcessMessageMgr> m_recordingChannel;
    std::shared_ptr<CMainRecordingProcessMsgRespHandler> m_recordingReplies;
    std::shared_ptr<CMainProcessMsgMgrHelper> m_recordingHelper;
    std::shared_ptr<CHeartBeatHandler> m_recordingHeartBeat;
    std::shared_ptr<CMainHelperProcessWrap> m_recordingWrap;
    std::shared_ptr<IClassroomHost> m_classroomHost;
    std::shared_ptr<IMediaHost> m_mediaHost;
    std::shared_ptr<IRoomContext> m_roomContext;
};

// Set by the command line when the class's "class_size" is 2.
extern bool g_bLcLayout;
