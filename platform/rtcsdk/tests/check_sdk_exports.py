#!/usr/bin/env python3
"""Checks the export tables of the two SDK DLLs, read with objdump on the host:
each exports its own named entry points and nothing of the JSON library it
links (no cJSON_ name), so a program that links both DLLs and the JSON library
meets every JSON function once.

    check_sdk_exports.py OBJDUMP DLL:NAME[,NAME...] ...

Each DLL argument lists the names it must export (those not exported by
ordinal only).
"""
import re
import subprocess
import sys


def exported_names(objdump, dll):
    text = subprocess.run([objdump, "-p", dll], capture_output=True, text=True, check=True).stdout
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) != 2:
        raise SystemExit("check_sdk_exports: %s: no export name table in objdump -p" % dll)
    return re.findall(r"^\s*\[\s*\d+\] (\S+)\s*$", table[1], re.M)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    objdump = argv[1]
    problems = []
    for arg in argv[2:]:
        dll, wanted = arg.rsplit(":", 1)
        names = exported_names(objdump, dll)
        for name in wanted.split(","):
            if name not in names:
                problems.append("%s does not export %s (exports: %s)" % (dll, name, names))
        for name in names:
            if name.startswith("cJSON_"):
                problems.append("%s exports %s" % (dll, name))
        print("%s: %d named exports" % (dll, len(names)))
    for p in problems:
        print("FAIL " + p)
    if any(" exports cJSON_" in p for p in problems):
        print("(the JSON library of the build's VANE_SYSROOT carries export directives: "
              "tools/bootstrap builds it with CJSON_HIDE_SYMBOLS)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
