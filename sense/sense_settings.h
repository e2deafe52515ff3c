// Deployment settings of the plug-in, read from "Sensevane.ini" beside the
// DLL: the face provider 2 credentials (never compiled in, never logged), the
// service time-out and the wait limit for speech input files.
#pragma once

#include <string>

struct SenseSettings {
    std::string baiduAppId;
    std::string baiduApiKey;
    std::string baiduSecretKey;
    std::string baiduBaseUrl = "https://aip.baidubce.com";
    long requestTimeoutSec = 30;
    unsigned inputWaitMs = 5000;
};

// Reads the file each time, so a changed deployment file takes effect with
// the next item. Missing keys keep the defaults above.
SenseSettings LoadSenseSettings();
