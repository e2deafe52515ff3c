"""Wine's own answers for the folders the path manager computes: the user's
shell folders and the program-files folders from reg.exe, TEMP from cmd.exe."""
import os
import subprocess

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders"
CURRENT_VERSION = r"HKLM\Software\Microsoft\Windows\CurrentVersion"


def wine(*args):
    return subprocess.run([os.path.join(TOP, "tools", "wine-exec")] + list(args), check=True,
                          capture_output=True, stdin=subprocess.DEVNULL, timeout=60).stdout.decode("utf-8", "replace")


def reg_values(key):
    values = {}
    for line in wine("reg.exe", "query", key).splitlines():
        parts = line.strip().split("    ")
        if len(parts) == 3 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2]
    return values


def prepare(fixture_dir):
    shell = reg_values(SHELL_FOLDERS)
    version = reg_values(CURRENT_VERSION)
    return {
        "APPDATA": shell["AppData"],
        "LOCALAPPDATA": shell["Local AppData"],
        "PERSONAL": shell["Personal"],
        "PROGRAMFILES": version["ProgramFilesDir"],
        "PROGRAMFILESX86": version["ProgramFilesDir (x86)"],
        "TEMP": wine("cmd.exe", "/c", "echo %TEMP%").strip(),
    }
