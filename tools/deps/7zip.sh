PKG=7zip
VERSIONS="22.01+really26.02+dfsg-0+deb12u1"

# Builds 7z.dll (every archive format, no RAR: Debian removes that code) and
# installs the C/ and CPP/ source trees' headers and sources under
# include/7zip/ so a program can compile the few helpers it needs to drive
# the DLL's archive interfaces.
build() {
    local src; src=$(unpack_source)
    local bundle="$src/CPP/7zip/Bundles/Format7zF"
    [ -f "$bundle/makefile.gcc" ] || die "7zip: $bundle/makefile.gcc is missing (source layout changed?)"

    # No USE_ASM: the .asm files need asmc/uasm, so the plain C versions are
    # built instead. IS_MINGW selects the Windows code paths, the .def exports
    # and -static (MinGW runtime, libstdc++ and winpthread inside the DLL).
    # MY_MKDIR/RM default to cmd.exe commands when MSYSTEM is unset.
    # -Werror is dropped so a newer compiler's warnings cannot break the build.
    step "7zip: building 7z.dll"
    make -C "$bundle" -f makefile.gcc -j"$JOBS" \
        DISABLE_RAR=1 IS_MINGW=1 O=_o \
        CC="$TARGET-gcc-posix" CXX="$TARGET-g++-posix" RC="$TARGET-windres" \
        MY_MKDIR="mkdir -p" RM="rm -f" \
        CFLAGS_WARN_WALL="-Wall -Wextra" LFLAGS_STRIP=-s \
        >"$WORK/build.log" 2>&1 \
        || { tail -n 40 "$WORK/build.log" >&2; die "7zip: make of 7z.dll (log: $WORK/build.log)"; }

    local dll="$bundle/_o/7z.dll"
    [ -f "$dll" ] || die "7zip: make finished but $dll is missing"

    # The DLL must run without MinGW runtime DLLs next to it.
    "$TARGET-objdump" -p "$dll" >"$WORK/objdump.txt" 2>&1 \
        || { tail -n 20 "$WORK/objdump.txt" >&2; die "7zip: objdump of $dll"; }
    local imports bad
    imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' "$WORK/objdump.txt")
    [ -n "$imports" ] || die "7zip: objdump shows no imports in $dll"
    bad=$(echo "$imports" | grep -Eiv '^(kernel32|advapi32|user32|oleaut32|ole32|shell32|msvcrt)\.dll$' || true)
    [ -z "$bad" ] || die "7zip: 7z.dll imports non-system DLLs: $(echo "$bad" | tr "\n" " ")"
    # i686: the exports must not carry stdcall decorations (_CreateObject@12).
    grep -Eq '^[[:space:]]*\[ *[0-9]+\] CreateObject$' "$WORK/objdump.txt" \
        || die "7zip: 7z.dll does not export CreateObject under its plain name"

    step "7zip: installing"
    mkdir -p "$PREFIX/bin" "$PREFIX/include/7zip" "$PREFIX/share/doc/7zip" \
        || die "7zip: creating folders in $PREFIX"
    cp "$dll" "$PREFIX/bin/7z.dll" || die "7zip: copying 7z.dll"
    (cd "$src" && find C CPP -path '*/_o' -prune -o -type f \
            \( -name '*.h' -o -name '*.c' -o -name '*.cpp' \) -print0 \
        | xargs -0 cp --parents -t "$PREFIX/include/7zip") \
        || die "7zip: copying headers and sources"
    [ -f "$PREFIX/include/7zip/CPP/7zip/Archive/IArchive.h" ] \
        || die "7zip: IArchive.h missing after install"
    cp "$src/DOC/License.txt" "$src/debian/copyright" "$PREFIX/share/doc/7zip/" \
        || die "7zip: copying license files"

    local version
    version=$(cd "$src" && dpkg-parsechangelog -S Version 2>/dev/null) || version=unknown
    echo "7z.dll from Debian source package $PKG $version, Bundles/Format7zF, DISABLE_RAR=1, no asm, static MinGW runtime, $TARGET" \
        >"$PREFIX/share/7zip-recipe.txt" || die "7zip: writing recipe note"
}
