#!/usr/bin/env python3
"""Checks, for the x64 and the x86 build, that Sensevane.dll serves a host
built with Microsoft's compiler, with tools nobody here wrote:

- llvm-undname turns every MSVC-decorated export back into exactly the
  declaration of sense_plugin.h (class, member, argument types, static, void);
- each decorated name points at the same code as the GCC name of the same
  function (c++filt reads those), and all GCC names stay exported;
- clang, compiling msvc_link_host.cpp for the MSVC ABI, asks for exactly the
  decorated names the DLL exports, and lays out both callback interfaces with
  one virtual function in slot 0, as it does for GCC's ABI;
- lld-link links that host against the import library Sensevane.lib (with
  /SAFESEH on x86, its default), and the executable imports those names from
  Sensevane.dll.

    check_msvc_exports.py SOURCE_DIR X64_BIN_DIR X86_BUILD_DIR

The x86 build is read, never run. It is the sibling build folder of the x64
one (configured by tools/build); when that folder does not exist the x86 half
is skipped with a message and the exit code is 77 (CTest's SKIP_RETURN_CODE).
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The interface of sense_plugin.h: class, member, argument types.
DECLARATIONS = [
    ("IntelligenceFacePlugin", "Init", []),
    ("IntelligenceFacePlugin", "Reset", []),
    ("IntelligenceFacePlugin", "SetFaceCallBack", ["IFaceCallBack*"]),
    ("IntelligenceFacePlugin", "SetFaceConfigData", ["const char*"]),
    ("IntelligenceFacePlugin", "AddFaceItemAndRun", ["const char*", "unsigned char*", "int", "int", "int"]),
    ("IntelligenceSpeechPlugin", "Init", []),
    ("IntelligenceSpeechPlugin", "SetSpeechCallBack", ["ISpeechCallBack*"]),
    ("IntelligenceSpeechPlugin", "SetSpeechConfigData", ["const char*"]),
    ("IntelligenceSpeechPlugin", "Sensevane", ["const char*", "const char*"]),
]
# How llvm-undname and c++filt spell each argument type.
SPELLING = {
    "IFaceCallBack*": ("class IFaceCallBack *", "IFaceCallBack*"),
    "ISpeechCallBack*": ("class ISpeechCallBack *", "ISpeechCallBack*"),
    "const char*": ("char const *", "char const*"),
    "unsigned char*": ("unsigned char *", "unsigned char*"),
    "int": ("int", "int"),
}
# The callbacks' virtual functions as clang lists them, one per interface.
CALLBACKS = {
    "IFaceCallBack": "void IFaceCallBack::OnFaceResult(int, int, int, int, int, int)",
    "ISpeechCallBack": "void ISpeechCallBack::OnSpeechResult(bool, const char *)",
}
ARCHES = {
    # arch: (MinGW triplet, clang's MSVC target, lld-link machine)
    "x64": ("x86_64-w64-mingw32", "x86_64-pc-windows-msvc", "x64"),
    "x86": ("i686-w64-mingw32", "i686-pc-windows-msvc", "x86"),
}
SKIP = 77


def msvc_text(cls, member, args):
    spelled = ", ".join(SPELLING[a][0] for a in args) or "void"
    return "public: static void __cdecl %s::%s(%s)" % (cls, member, spelled)


def gcc_text(cls, member, args):
    return "%s::%s(%s)" % (cls, member, ", ".join(SPELLING[a][1] for a in args))


def tool(name):
    """A host tool from PATH, or from Debian's LLVM folder."""
    found = shutil.which(name)
    if not found:
        candidates = sorted(glob.glob("/usr/lib/llvm-*/bin/" + name))
        found = candidates[-1] if candidates else None
    if not found:
        raise SystemExit("check_msvc_exports: %s not found (Debian packages llvm-14, lld-14, clang; "
                         "run tools/bootstrap)" % name)
    return found


def run(args):
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(args), result.returncode, result.stderr.strip()))
    return result.stdout + result.stderr


def dll_exports(triplet, dll):
    """{exported name: RVA} from objdump -p."""
    text = run([triplet + "-objdump", "-p", dll])
    rvas = {}
    for m in re.finditer(r"^\s*\[\s*(\d+)\] \+base\[\s*\d+\] ([0-9a-f]+) Export RVA", text, re.M):
        rvas[int(m.group(1))] = int(m.group(2), 16)
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) != 2:
        raise RuntimeError("%s: no export name table in objdump -p" % dll)
    names = {}
    for m in re.finditer(r"^\s*\[\s*(\d+)\] (\S+)\s*$", table[1], re.M):
        names[m.group(2)] = rvas.get(int(m.group(1)))
    return names


def exe_imports(triplet, exe):
    """{DLL name: [imported names]} from objdump -p."""
    text = run([triplet + "-objdump", "-p", exe])
    imports = {}
    for block in text.split("DLL Name: ")[1:]:
        lines = block.splitlines()
        entries = re.findall(r"^\s*[0-9a-f]+\s+\d+\s+(\S+)\s*$", "\n".join(lines[1:]), re.M)
        imports.setdefault(lines[0].strip(), []).extend(entries)
    return imports


def demangle_msvc(names):
    """{decorated name: llvm-undname's text}."""
    if not names:
        return {}
    lines = [l for l in run([tool("llvm-undname")] + sorted(names)).splitlines() if l.strip()]
    return dict(zip(lines[0::2], lines[1::2]))


def demangle_gcc(triplet, names):
    ordered = sorted(names)
    # -n: export names carry no extra leading underscore, on x86 neither.
    text = run([triplet + "-c++filt", "-n"] + ordered).splitlines()
    return dict(zip(ordered, text))


def vtable_indices(dump):
    """{interface: [virtual functions by index]} from clang's -fdump-vtable-layouts."""
    tables = {}
    for m in re.finditer(r"^V[Ff]?T[Aa]ble indices for '(\w+)' \(\d+ entr(?:y|ies)\)\.\n((?:\s+\d+ \|.*\n)*)", dump,
                         re.M):
        tables[m.group(1)] = [e.split("|", 1)[1].strip() for e in m.group(2).splitlines()]
    return tables


def check_arch(arch, bin_dir, source_dir, work):
    triplet, msvc_target, machine = ARCHES[arch]
    problems = []
    dll = os.path.join(bin_dir, "Sensevane.dll")
    implib = os.path.join(bin_dir, "Sensevane.lib")
    for path in (dll, implib):
        if not os.path.isfile(path):
            return ["%s is missing (tools/build %s)" % (path, arch)]

    exports = dll_exports(triplet, dll)
    decorated = demangle_msvc([n for n in exports if n.startswith("?")])
    gcc = demangle_gcc(triplet, [n for n in exports if n.startswith("_Z")])
    by_msvc_text = {text: name for name, text in decorated.items()}
    by_gcc_text = {text: name for name, text in gcc.items()}
    for cls, member, args in DECLARATIONS:
        want_msvc, want_gcc = msvc_text(cls, member, args), gcc_text(cls, member, args)
        msvc_name, gcc_name = by_msvc_text.get(want_msvc), by_gcc_text.get(want_gcc)
        if not msvc_name:
            problems.append("no decorated export demangles to '%s'" % want_msvc)
        if not gcc_name:
            problems.append("no GCC export demangles to '%s'" % want_gcc)
        if msvc_name and gcc_name and exports[msvc_name] != exports[gcc_name]:
            problems.append("%s (RVA %#x) and %s (RVA %#x) are different functions" %
                            (msvc_name, exports[msvc_name], gcc_name, exports[gcc_name]))
    wanted = {msvc_text(*d) for d in DECLARATIONS}
    for name, text in sorted(decorated.items()):
        if text not in wanted:
            problems.append("decorated export %s is no declaration of the interface: %s" % (name, text))

    # What a host compiled for the MSVC ABI asks for, and how it lays out the callbacks.
    host = os.path.join(source_dir, "sense", "msvc", "tests", "msvc_link_host.cpp")
    obj = os.path.join(work, "host_%s.obj" % arch)
    dump = run([tool("clang++"), "--target=" + msvc_target, "-std=c++17", "-fno-rtti", "-I", source_dir, "-c", host,
                "-o", obj, "-Xclang", "-fdump-vtable-layouts"])
    asked = {s[len("__imp_"):] for s in run([tool("llvm-nm"), "-u", "--just-symbol-name", obj]).split()
             if s.startswith("__imp_")}
    for name in sorted(asked - set(decorated)):
        problems.append("clang's MSVC ABI asks for %s, which the DLL does not export" % name)
    for name in sorted(set(decorated) - asked):
        problems.append("the DLL exports %s, which clang's MSVC ABI never asks for" % name)
    gnu_dump = run([tool("clang++"), "--target=" + triplet, "-std=c++17", "-I", source_dir, "-c", host, "-o",
                    os.devnull, "-Xclang", "-fdump-vtable-layouts"])
    for abi, layout in (("MSVC", vtable_indices(dump)), ("GCC", vtable_indices(gnu_dump))):
        for interface, function in CALLBACKS.items():
            if layout.get(interface) != [function]:
                problems.append("%s ABI: vtable of %s is %s, expected [%s] alone in slot 0" %
                                (abi, interface, layout.get(interface), function))

    # A host's linker finds them in the import library.
    exe = os.path.join(work, "host_%s.exe" % arch)
    try:
        run([tool("lld-link"), "/nologo", "/nodefaultlib", "/entry:SensevaneHostEntry", "/subsystem:console",
             "/machine:" + machine, "/out:" + exe, obj, implib])
    except RuntimeError as e:
        problems.append("lld-link against Sensevane.lib: %s" % e)
    else:
        imports = exe_imports(triplet, exe)
        if sorted(imports) != ["Sensevane.dll"] or set(imports["Sensevane.dll"]) != set(decorated):
            problems.append("the linked host imports %s; expected the decorated exports of Sensevane.dll" % imports)
    return problems


def sibling_x86(source_dir, build_dir):
    """The x86 build's bin folder; None when the folder does not exist."""
    if not os.path.isdir(build_dir):
        return None, []
    cache = os.path.join(build_dir, "CMakeCache.txt")
    home = None
    if os.path.isfile(cache):
        with open(cache, encoding="utf-8", errors="replace") as f:
            m = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", f.read(), re.M)
            home = m.group(1).strip() if m else None
    if not home or os.path.realpath(home) != os.path.realpath(source_dir):
        return None, ["%s is no x86 build of %s (its CMakeCache.txt names %s)" % (build_dir, source_dir, home)]
    bin_dir = os.path.join(build_dir, "bin")
    dll = os.path.join(bin_dir, "Sensevane.dll")
    defs = os.path.join(source_dir, "sense", "msvc", "Sensevane_x86.def")
    if os.path.isfile(dll) and os.path.getmtime(dll) < os.path.getmtime(defs):
        return None, ["%s is older than %s: build x86 again (tools/build x86)" % (dll, defs)]
    return bin_dir, []


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    source_dir, x64_bin, x86_build = argv[1:]
    x86_bin, problems = sibling_x86(source_dir, x86_build)
    skipped = x86_bin is None and not problems
    with tempfile.TemporaryDirectory(prefix="vane-msvc-") as work:
        for arch, bin_dir in (("x64", x64_bin), ("x86", x86_bin)):
            if bin_dir is None:
                continue
            found = check_arch(arch, bin_dir, source_dir, work)
            print("%s: %s" % (arch, "%d problem(s)" % len(found) if found else
                              "nine decorated exports, declarations, aliases, layouts and import library match"))
            problems += ["%s: %s" % (arch, p) for p in found]
    for p in problems:
        print("FAIL " + p)
    if problems:
        return 1
    if skipped:
        print("SKIP x86: the build folder %s does not exist (tools/build builds both targets)" % x86_build)
        return SKIP
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
