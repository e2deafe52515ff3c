#!/usr/bin/env python3
"""tools/layer-check passes on the tree, and finds upward includes and
includes of test code planted in a copy of it (one at a time), naming file,
line and both floors; includes that go down, test code and names that are no
path of the tree pass.

    layer_check_test.py SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

# (what the case shows, file to write or extend, include line, expected report or None when it passes)
CASES = [
    ("the common services reach up into the media layer", "common/md5.cpp", '#include "media/rtc_contract.h"',
     'common/md5.cpp:LINE: includes "media/rtc_contract.h": common may not reach media'),
    ("a stand-in reaches the common services", "platform/soui/src/app.cpp", '#include "common/string_utils.h"',
     'platform/soui/src/app.cpp:LINE: includes "common/string_utils.h": platform/soui may not reach common'),
    ("a base piece reaches the common services above it", "common/ui_task_queue.cpp", '#include "common/md5.h"',
     'common/ui_task_queue.cpp:LINE: includes "common/md5.h": base may not reach common'),
    ("one SDK layer reaches the other", "platform/rtmsdk/rtm_service.cpp", '#include "platform/rtcsdk/rtc_sdk.h"',
     'platform/rtmsdk/rtm_service.cpp:LINE: includes "platform/rtcsdk/rtc_sdk.h": '
     'platform/rtmsdk may not reach platform/rtcsdk'),
    ("a window reaches Roomvane's controller", "classroom_ui/region.cpp", '#include "roomvane/control_center.h"',
     'classroom_ui/region.cpp:LINE: includes "roomvane/control_center.h": classroom_ui may not reach roomvane'),
    ("a window that still calls the controller reaches the live window too", "classroom_ui/tile_common.h",
     '#include "roomvane/live_dlg.h"',
     'classroom_ui/tile_common.h:LINE: includes "roomvane/live_dlg.h": classroom_ui may not reach roomvane'),
    ("product code includes test support", "common/md5.cpp", '#include "tests/support/log_watch.h"',
     'common/md5.cpp:LINE: includes "tests/support/log_watch.h": product code may not include test code'),
    ("product code includes a module's test header", "roomvane/live_dlg.cpp", '#include "classroom/tests/log_watch.h"',
     'roomvane/live_dlg.cpp:LINE: includes "classroom/tests/log_watch.h": product code may not include test code'),
    ("product code includes the kit's test hooks", "client/main_dlg.cpp", '#include "platform/soui/test_hooks.h"',
     'client/main_dlg.cpp:LINE: includes "platform/soui/test_hooks.h": product code may not include test code'),
    ("Hubvane reaches the classroom", "client/main_dlg.cpp", '#include "classroom/model/room_model.h"',
     'client/main_dlg.cpp:LINE: includes "classroom/model/room_model.h": client may not reach classroom/model'),
    ("the shell reaches a program", "shell/texts.cpp", '#include "client/main_dlg.h"',
     'shell/texts.cpp:LINE: includes "client/main_dlg.h": shell may not reach client'),
    ("Roomvane's top uses the windows and the shell", "roomvane/live_dlg.cpp", '#include "classroom_ui/region.h"', None),
    ("a window uses the shell and the room", "classroom_ui/region.cpp", '#include "shell/texts.h"', None),
    ("a new folder outside the table", "newmodule/thing.cpp", '#include "common/md5.h"',
     "newmodule/thing.cpp: the folder is on no floor of tools/layer-check's table"),
    ("two floors down through the ones between", "helper/helper_main.cpp", '#include "platform/glog/glog.h"', None),
    ("a stand-in uses the base", "platform/mqttlink/mqtt_link.cpp", '#include "common/utf8.h"', None),
    ("test code reaches anything", "common/tests/md5_test.cpp", '#include "roomvane/control_center.h"', None),
    ("a name that is no path of the tree", "common/md5.cpp", '#include "cJSON.h"', None),
]


def copy_sources(source_dir, dest):
    def ignore(folder, names):
        return [n for n in names if n.startswith(".") or (os.path.samefile(folder, source_dir) and n == "build")]

    shutil.copytree(source_dir, dest, ignore=ignore, symlinks=True)


def run_check(root, script):
    result = subprocess.run([sys.executable, script, root], capture_output=True, text=True, timeout=120)
    return result.returncode, result.stdout.splitlines()


def main(argv):
    source_dir = os.path.abspath(argv[1])
    script = os.path.join(source_dir, "tools", "layer-check")
    failures = []

    rc, lines = run_check(source_dir, script)
    if rc != 0:
        failures.append("the tree itself: exit %d, %s" % (rc, lines))

    with tempfile.TemporaryDirectory(prefix="vane-layers-") as work:
        tree = os.path.join(work, "tree")
        copy_sources(source_dir, tree)
        for what, path, include, expected in CASES:
            target = os.path.join(tree, path)
            existed = os.path.exists(target)
            old = ""
            if existed:
                with open(target, encoding="utf-8") as f:
                    old = f.read()
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "w", encoding="utf-8") as f:
                f.write(old + include + "\n")
            line = old.count("\n") + 1
            rc, lines = run_check(tree, script)
            # Back to the tree as it was, for the next case.
            if existed:
                with open(target, "w", encoding="utf-8") as f:
                    f.write(old)
            else:
                os.remove(target)
            if expected is None:
                if rc != 0:
                    failures.append("%s: expected a pass, got exit %d: %s" % (what, rc, lines))
                continue
            want = "layer-check: " + expected.replace("LINE", str(line))
            if rc != 1 or lines != [want]:
                failures.append("%s: expected exit 1 and [%s], got exit %d: %s" % (what, want, rc, lines))
            else:
                print("caught: " + lines[0])

    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
