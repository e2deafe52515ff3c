// What the media library needs of the program it runs in. The classroom and the
// media helper each register one host at start-up (tests register a fake);
// the library asks it for the program's managers, the screen-share size limit,
// the uid that goes into helper-link envelopes and resource texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CRtcHandlerMgr;
class CRtmHandlerMgr;

class IMediaHost {
public:
    virtual ~IMediaHost() = default;

    // The program's audio/video and messaging managers; empty when it has none
    // (yet, or any more). The event windows deliver through these.
    virtual std::shared_ptr<CRtcHandlerMgr> GetRtcHandlerMgr() = 0;
    virtual std::shared_ptr<CRtmHandlerMgr> GetRtmHandlerMgr() = 0;

    // The largest screen-share size the program allows; values below 1 mean
    // "not set" (the caller falls back to its default).
    virtual void GetShareScreenMaxSize(int& width, int& height) = 0;

    // The uid written as "UID" into helper-link envelopes; false when the
    // program has no such identity yet (the envelope then goes without it).
    virtual bool GetEnvelopeUid(uint32_t& uid) = 0;

    // A resource text by its "@string/..." name; empty when unknown.
    virtual std::wstring GetResourceText(const std::wstring& name) = 0;

    // The text of the messaging heart beat (code page 936) that the RTM
    // manager's heart-beat threads send; empty when the program has none (then
    // nothing is sent). Called on those threads.
    virtual std::string GetRtmHeartBeatText() { return std::string(); }
};

// The registered host, or empty. Thread-safe; a caller keeps the returned
// reference for as long as it uses the host.
std::shared_ptr<IMediaHost> GetMediaHost();
// Registers (or, with an empty pointer, removes) the program's host.
void SetMediaHost(std::shared_ptr<IMediaHost> host);
