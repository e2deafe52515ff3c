// Process-wide log: one file per process in the "log" folder beside the
// executable, one line per call with local time, process id, thread id, level
// and text. Texts are narrow UTF-8. Any thread may log; a log file that cannot
// be opened drops the lines and never stops the program.
#pragma once

#if defined(__GNUC__)
#define GLOG_PRINTF_FORMAT(fmtIndex, argIndex) __attribute__((format(gnu_printf, fmtIndex, argIndex)))
#else
#define GLOG_PRINTF_FORMAT(fmtIndex, argIndex)
#endif

class GLog {
public:
    // A trailing line break is dropped and inner ones are written as the escapes
    // \r and \n, so every call stays one line; a text above 64 KiB is cut.
    static void InfoLog(const char* text);
    static void InfoLogFmt(const char* fmt, ...) GLOG_PRINTF_FORMAT(1, 2);
    static void ErrorLog(const char* text);
    static void ErrorLogFmt(const char* fmt, ...) GLOG_PRINTF_FORMAT(1, 2);
};
