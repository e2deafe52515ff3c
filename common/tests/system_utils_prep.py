"""Registry values written with Wine's own reg.exe (strings of 259, 260 and 261
characters, an expandable string, a number, and the http user choice), an INI file
and a folder tree with a symbolic link written here, for the system utility tests."""
import os
import subprocess

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TEST_KEY = r"HKCU\Software\VaneTest\SystemUtils"
USER_CHOICE = r"HKCU\Software\Microsoft\Windows\Shell\Associations\UrlAssociations\http\UserChoice"


def reg_add(key, name, kind, data):
    subprocess.run([os.path.join(TOP, "tools", "wine-exec"), "reg.exe", "add", key, "/v", name, "/t", kind,
                    "/d", data, "/f"], check=True, capture_output=True, stdin=subprocess.DEVNULL, timeout=60)


def prepare(fixture_dir):
    for length in (259, 260, 261):
        reg_add(TEST_KEY, "str%d" % length, "REG_SZ", "a" * (length - 1) + "z")
    reg_add(TEST_KEY, "expand", "REG_EXPAND_SZ", "%TEMP%\\x")
    reg_add(TEST_KEY, "number", "REG_DWORD", "7")
    reg_add(TEST_KEY, "plain", "REG_SZ", "C:\\Tools\\App")
    reg_add(USER_CHOICE, "Progid", "REG_SZ", "FirefoxURL-308046B0AF4A39CB")
    # A tree with a link to a folder outside it, which deleting the tree must keep.
    links = os.path.join(fixture_dir, "links")
    os.makedirs(os.path.join(links, "outside", "inner"))
    os.makedirs(os.path.join(links, "tree"))
    for name in ("outside/keep.txt", "outside/inner/keep.txt", "tree/own.txt"):
        with open(os.path.join(links, name), "w") as f:
            f.write("x")
    os.symlink(os.path.join(links, "outside"), os.path.join(links, "tree", "link"))
    long_value = "".join(chr(ord("a") + i % 26) for i in range(600))
    with open(os.path.join(fixture_dir, "settings.ini"), "w", newline="\r\n") as f:
        f.write("[main]\ncount=42\nname=Roomvane\nlong=%s\nempty=\n[other]\ncount=7\n" % long_value)
    return {"LONG_VALUE": long_value}
