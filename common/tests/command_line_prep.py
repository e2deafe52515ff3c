"""Roomvane's command line as the main client writes it: the quoted program
path, a blank, then every key=value followed by ",", sorted by key, with the
class information URL-encoded (letters, digits and -_.~!=() kept, blanks as
"+", other bytes as %XX)."""
import json
import urllib.parse

PROGRAM = "C:\\Program Files\\Vane Client\\Roomvane.exe"


def prepare(fixture_dir):
    live_info = json.dumps({"token": "t0k=n a/b", "class_size": 1, "timetable_id": 5},
                           separators=(",", ":"))
    encoded = urllib.parse.quote_plus(live_info, safe="-_.~!=()")
    values = {
        "fileVersion": "1.2.3.4", "identity": "0", "liveInfo": encoded, "logFilePrefix": "",
        "loginToken": "", "lsStartTime": "", "osBit": "64", "osName": "Win10",
        "regMacAddr": "00-1A-2B-3C-4D-5E", "startType": "mainstartup", "userKey": "",
    }
    pairs = "".join("%s=%s," % (key, values[key]) for key in sorted(values))
    return {"PROGRAM": PROGRAM, "LIVE_INFO": encoded, "FILE_VERSION": values["fileVersion"],
            "MAC": values["regMacAddr"], "CMDLINE": '"%s" %s' % (PROGRAM, pairs)}
