// A second audio/video participant for the multi-process tests:
//   rtc_peer <uid> <token> <channel>
// joins with audio and video on and writes every callback as one line to
// stdout. Commands on stdin: "muteaudio 0|1", "mutevideo 0|1", "fault <json>",
// "leave", "quit". The broker comes from VANE_MQTT_BROKER.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "platform/rtcsdk/rtc_sdk.h"
#include "platform/rtcsdk/tests/rtc_recorder.h"

using namespace agora::rtc;

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: rtc_peer <uid> <token> <channel>\n");
        return 2;
    }
    CRtcRecorder printer;
    printer.echo = true;
    IRtcEngine* engine = createAgoraRtcEngine();
    RtcEngineContext context;
    context.appId = "app1";
    context.eventHandler = &printer;
    if (!engine || engine->initialize(context) != 0)
        return 3;
    engine->enableVideo();
    engine->getParameter()->setObject("che.audio.volume_indication", "{\"interval\":200,\"smooth\":3,\"vad\":1}");
    const uid_t uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
    if (engine->joinChannel(argv[2], argv[3], "", uid) != 0)
        return 4;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit")
            break;
        if (line == "leave")
            engine->leaveChannel();
        else if (line.compare(0, 10, "muteaudio ") == 0)
            engine->getParameter()->setParameters(line[10] == '1' ? "{\"rtc.audio.mute_me\":true}"
                                                                  : "{\"rtc.audio.mute_me\":false}");
        else if (line.compare(0, 10, "mutevideo ") == 0)
            engine->getParameter()->setParameters(line[10] == '1' ? "{\"rtc.video.mute_me\":true}"
                                                                  : "{\"rtc.video.mute_me\":false}");
        else if (line.compare(0, 6, "fault ") == 0)
            vaneRtcInjectFault(line.c_str() + 6);
    }
    engine->release(false);
    std::puts("released");
    std::fflush(stdout);
    return 0;
}
