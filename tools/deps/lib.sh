# Shared functions for the dependency recipes in this folder.
# A recipe is sourced in a subshell after this file, with these set:
#   TARGET   x86_64-w64-mingw32 or i686-w64-mingw32
#   PREFIX   empty folder to install into (include/, lib/, bin/)
#   WORK     empty scratch folder for the build
#   JOBS     parallel build jobs
#   SRCDIR   folder that holds downloaded source packages (shared by recipes)
# and must define PKG, VERSIONS (preferred versions, first wins) and build().

die() { echo "bootstrap: FAILED: $*" >&2; exit 1; }
step() { echo "bootstrap: [$TARGET] $*"; }

# Every version of a source package that apt knows, preferred ones first.
_candidate_versions() {
    local pkg=$1; shift
    local listed
    listed=$(apt-cache showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p' | sort -Vr | uniq)
    { for v in "$@"; do echo "$v"; done; echo "$listed"; } | awk 'NF && !seen[$0]++'
}

# Downloads the source package once into $SRCDIR/<pkg>/<version>/ and prints that folder.
# apt checks the downloaded files against the signed index; dpkg-source checks
# them again against the .dsc when they are unpacked.
fetch_source() {
    local pkg=$1; shift
    local v dir
    for v in $(_candidate_versions "$pkg" "$@"); do
        dir="$SRCDIR/$pkg/$v"
        if [ -f "$dir/.complete" ]; then echo "$dir"; return 0; fi
        rm -rf "$dir.tmp"; mkdir -p "$dir.tmp"
        if (cd "$dir.tmp" && apt-get source -q --download-only "$pkg=$v" >download.log 2>&1); then
            touch "$dir.tmp/.complete"
            rm -rf "$dir"; mv "$dir.tmp" "$dir"
            echo "$dir"; return 0
        fi
        echo "bootstrap: source $pkg=$v did not download, trying another version" >&2
        rm -rf "$dir.tmp"
    done
    return 1
}

# Unpacks the source package (with Debian's patches applied) into $WORK/src and prints it.
unpack_source() {
    local dir dsc
    dir=$(fetch_source "$PKG" $VERSIONS) || die "download of source package $PKG"
    dsc=$(ls "$dir"/*.dsc | head -n 1)
    rm -rf "$WORK/src"
    (cd "$WORK" && dpkg-source --no-check -x "$dsc" src >unpack.log 2>&1) \
        || { cat "$WORK/unpack.log" >&2; die "unpack of $PKG ($dsc)"; }
    # dpkg-source skips the signature (uploader keys are not on the machine) but
    # still compares every file with the checksums the .dsc lists.
    (cd "$dir" && _verify_dsc_checksums "$dsc") || die "checksum of $PKG"
    echo "$WORK/src"
}

_verify_dsc_checksums() {
    local dsc=$1
    awk '/^Checksums-Sha256:/{on=1;next} /^[^ ]/{on=0} on&&NF==3{print $1"  "$3}' "$dsc" | sha256sum -c --quiet -
}

cmake_build() {
    local src=$1; shift
    cmake -S "$src" -B "$WORK/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DBUILD_SHARED_LIBS=OFF \
        "$@" >"$WORK/configure.log" 2>&1 || { tail -n 40 "$WORK/configure.log" >&2; die "configure of $PKG"; }
    cmake --build "$WORK/build" -j "$JOBS" >"$WORK/build.log" 2>&1 || { tail -n 40 "$WORK/build.log" >&2; die "build of $PKG"; }
    cmake --install "$WORK/build" >"$WORK/install.log" 2>&1 || { tail -n 40 "$WORK/install.log" >&2; die "install of $PKG"; }
}
