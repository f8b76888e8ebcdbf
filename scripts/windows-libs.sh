#!/usr/bin/env bash
# Builds the client's libraries for 64-bit Windows with MinGW-w64 from Debian's source packages,
# at the versions the Linux build uses, and lays them out in one prefix:
#   scripts/windows-libs.sh BUILD_DIR        -> BUILD_DIR/deps/prefix
# Each library is built once per package version (BUILD_DIR/deps/pkgs/NAME_VERSION); a later run
# only assembles the prefix. Everything is static, so the programs carry no DLLs of ours.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
deps="$out/deps"
jobs=${GLINTMOOR_WINDOWS_JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8
host=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
mkdir -p "$deps/pkgs" "$deps/src" "$deps/logs"

# A private apt state with the source entries, so the machine's own lists stay as they are.
apt_dir="$deps/apt"
apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root")
apt_ready=
apt_prepare() {
    [ -n "$apt_ready" ] && return 0
    mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    cat >"$apt_dir/sources/debian-src.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: $keyring

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: $keyring
EOF
    # The next release's sources, asked only for a package whose bookworm tarball the archive
    # no longer serves (it says so in the build log).
    cat >"$apt_dir/sources/debian-next-src.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: trixie
Components: main
Signed-By: $keyring
EOF
    local stamp="$apt_dir/lists/.updated"
    if [ ! -e "$stamp" ] || [ -n "$(find "$stamp" -mmin +1440)" ]; then
        apt-get "${apt_opts[@]}" update -qq >"$deps/logs/apt-update.log" 2>&1
        touch "$stamp"
    fi
    apt_ready=1
}

# The version of the Debian source package behind a Linux -dev package that deps.sh installed.
source_version() { dpkg-query -W -f='${source:Version}' "$1"; }

# Fetches and unpacks SOURCE=VERSION into $deps/src; prints the unpacked folder.
fetch_source() {
    local src=$1 version=$2 dir="$deps/src/$1_${2//:/_}"
    if [ ! -d "$dir" ]; then
        apt_prepare
        local dl="$deps/src/dl-$1"
        rm -rf "$dl" && mkdir -p "$dl"
        if ! (cd "$dl" && apt-get "${apt_opts[@]}" source --download-only -t bookworm "$src=$version") \
            >>"$deps/logs/fetch-$src.log" 2>&1; then
            return 1
        fi
        (cd "$dl" && dpkg-source -x --no-check ./*.dsc unpacked) >>"$deps/logs/fetch-$src.log" 2>&1
        mv "$dl/unpacked" "$dir"
        rm -rf "$dl"
    fi
    echo "$dir"
}

# The next release's version of SOURCE, for a package the archive no longer serves for bookworm.
next_version() {
    apt_prepare
    apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null |
        awk -v s="$1" '/^Package: /{p=$2} /^Version: /{if(p==s) print $2}' | sort -V | tail -n 1
}

# Runs BUILD_FN for SOURCE at the Linux build's version, once per version; records what was built.
built=()
library() {
    local name=$1 devpkg=$2 fn=$3 version src_dir
    version=$(source_version "$devpkg")
    local pkg_dir="$deps/pkgs/${name}_${version//:/_}"
    local moved="$deps/pkgs/${name}_${version//:/_}.moved"
    if [ -s "$moved" ]; then
        version=$(cat "$moved")
        pkg_dir="$deps/pkgs/${name}_${version//:/_}"
    fi
    if [ ! -e "$pkg_dir/.done" ]; then
        if ! src_dir=$(fetch_source "$name" "$version"); then
            local next
            next=$(next_version "$name")
            echo "windows-libs: the archive serves no $name $version source; building $next instead" |
                tee -a "$deps/logs/fetch-$name.log" >&2
            echo "$next" >"$moved"
            version=$next
            pkg_dir="$deps/pkgs/${name}_${version//:/_}"
            src_dir=$(fetch_source "$name" "$version")
        fi
    fi
    if [ ! -e "$pkg_dir/.done" ]; then
        echo "windows-libs: building $name $version"
        rm -rf "$pkg_dir" "$deps/work/$name" && mkdir -p "$pkg_dir" "$deps/work/$name"
        # Run apart so that the build stops at its first failing command.
        (cd "$deps/work/$name" && "$fn" "$src_dir" "$pkg_dir") >"$deps/logs/build-$name.log" 2>&1 &
        if ! wait $!; then
            tail -n 40 "$deps/logs/build-$name.log" >&2
            echo "windows-libs: building $name failed ($deps/logs/build-$name.log)" >&2
            exit 1
        fi
        rm -rf "$deps/work/$name"
        touch "$pkg_dir/.done"
    fi
    built+=("$pkg_dir")
}

cmake_lib() { # SRC PREFIX [cmake options...]
    local src=$1 prefix=$2
    shift 2
    cmake -S "$src" -B . -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF \
        "$@" &&
        cmake --build . -j"$jobs" &&
        cmake --install .
}

pc_file() { # PREFIX NAME VERSION CFLAGS LIBS
    mkdir -p "$1/lib/pkgconfig"
    cat >"$1/lib/pkgconfig/$2.pc" <<EOF
prefix=\${pcfiledir}/../..
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: $2
Description: $2 for Windows
Version: $3
Cflags: -I\${includedir} $4
Libs: -L\${libdir} $5
EOF
}

cc=$host-gcc-posix
cxx=$host-g++-posix
ar=$host-ar

build_glfw() {
    cmake_lib "$1" "$2" -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
}

build_glew() {
    # GLEW's own makefile wants a Windows shell for MinGW; its one source file is built directly.
    $cc -O2 -DGLEW_STATIC -DGLEW_NO_GLU -I"$1/include" -c "$1/src/glew.c" -o glew.o
    $ar rcs libglew32.a glew.o
    mkdir -p "$2/lib" "$2/include"
    cp libglew32.a "$2/lib/"
    cp -r "$1/include/GL" "$2/include/"
    pc_file "$2" glew 2.2.0 "-DGLEW_STATIC -DGLEW_NO_GLU" "-lglew32 -lopengl32"
}

build_openal() {
    # Bookworm's 1.19 or, when the archive no longer serves it, the next release's 1.24. The latter
    # names a generator expression that CMake 3.26 brought; the older one means the same here. Its
    # own install exports a static library without the fmt library it needs, so the files are laid
    # out here instead. DirectSound is left out: 1.19's backend does not build against this
    # MinGW's headers, and WASAPI and WinMM cover every Windows the client runs on; 1.19's C
    # defines its tables in several files, which needs the common symbols GCC 10 stopped making.
    local version
    version=$(basename "$1" | sed 's/^openal-soft_[0-9]*_//; s/-[^-]*$//')
    sed -i 's/BUILD_LOCAL_INTERFACE:/BUILD_INTERFACE:/g' "$1/CMakeLists.txt"
    cmake -S "$1" -B . -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS=-fcommon -DLIBTYPE=STATIC -DALSOFT_INSTALL=OFF -DALSOFT_UTILS=OFF -DALSOFT_EXAMPLES=OFF -DALSOFT_TESTS=OFF \
        -DALSOFT_CONFIG=OFF -DALSOFT_AMBDEC_PRESETS=OFF -DALSOFT_BACKEND_DSOUND=OFF \
        -DALSOFT_INSTALL_CONFIG=OFF -DALSOFT_INSTALL_HRTF_DATA=OFF -DALSOFT_INSTALL_AMBDEC_PRESETS=OFF \
        -DALSOFT_INSTALL_EXAMPLES=OFF -DALSOFT_INSTALL_UTILS=OFF -DALSOFT_NO_CONFIG_UTIL=ON &&
        cmake --build . -j"$jobs" --target OpenAL &&
        mkdir -p "$2/lib" "$2/include" &&
        cp -r "$1/include/AL" "$2/include/" &&
        find . -name '*.a' -exec cp {} "$2/lib/" \; &&
        ls "$2/lib"
    local fmt
    fmt=$(cd "$2/lib" && ls | sed -n 's/^lib\(.*fmt.*\)\.a$/-l\1/p')
    pc_file "$2" openal "$version" "-I\${includedir}/AL -DAL_LIBTYPE_STATIC" \
        "-lOpenAL32 $fmt -lwinmm -lole32 -luuid -lavrt -lshell32 -luser32 -lstdc++"
}

build_enet() {
    local s=$1
    for f in callbacks compress host list packet peer protocol win32; do
        $cc -O2 -I"$s/include" -c "$s/$f.c" -o "$f.o"
    done
    $ar rcs libenet.a ./*.o
    mkdir -p "$2/lib" "$2/include"
    cp libenet.a "$2/lib/"
    cp -r "$s/include/enet" "$2/include/"
    pc_file "$2" libenet 1.3.17 "" "-lenet -lws2_32 -lwinmm"
}

build_deflate() {
    # This version builds with a plain makefile; the library is its lib/ sources.
    local f
    for f in "$1"/lib/*.c "$1"/lib/x86/*.c; do
        $cc -O2 -I"$1" -c "$f" -o "$(basename "$f" .c).o"
    done
    $ar rcs libdeflate.a ./*.o
    mkdir -p "$2/lib" "$2/include"
    cp libdeflate.a "$2/lib/"
    cp "$1/libdeflate.h" "$2/include/"
    pc_file "$2" libdeflate 1.14 "" "-ldeflate"
}

build_curl() {
    # HTTP and HTTPS only, through Windows' own TLS; zlib from Debian's MinGW package.
    cmake_lib "$1" "$2" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON \
        -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_USE_LIBPSL=OFF \
        -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_UNICODE=ON -DCURL_ZLIB=ON -DCURL_DISABLE_LDAP=ON \
        -DZLIB_LIBRARY=/usr/$host/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$host/include &&
        sed -i -e 's/^Cflags: \(.*\)/Cflags: \1 -DCURL_STATICLIB/' \
            -e 's/^Libs: .*/Libs: -L${libdir} -lcurl -lz -lws2_32 -lcrypt32 -lbcrypt -ladvapi32/' -e '/^Libs.private:/d' "$2/lib/pkgconfig/libcurl.pc"
}

build_sndfile() {
    cmake_lib "$1" "$2" -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_TESTING=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF -DBUILD_REGTEST=OFF
}

build_stb() {
    # Debian's libstb compiles the TrueType baker and rectangle packer into the library.
    $cc -O2 -DSTB_DEFINE -DSTB_PERFECT_HASH -I"$1" -c "$1/stb_rect_pack_truetype.c" -o stb_rect_pack_truetype.o
    $ar rcs libstb.a stb_rect_pack_truetype.o
    mkdir -p "$2/lib" "$2/include/stb"
    cp libstb.a "$2/lib/"
    cp "$1"/*.h "$2/include/stb/"
    pc_file "$2" stb 0 "-I\${includedir}/stb" "-lstb"
}

build_lodepng() {
    $cxx -O2 -I"$1" -c "$1/lodepng.cpp" -o lodepng.o
    $ar rcs liblodepng.a lodepng.o
    mkdir -p "$2/lib" "$2/include"
    cp liblodepng.a "$2/lib/"
    cp "$1/lodepng.h" "$2/include/"
}

build_httplib() {
    # The whole header (Debian's Linux package splits it into a shared library).
    mkdir -p "$2/include"
    cp "$1/httplib.h" "$2/include/"
    pc_file "$2" cpp-httplib 0.11.4 "" "-lws2_32 -lcrypt32"
}

# Header-only packages: the headers and CMake files of the Linux -dev packages deps.sh installed.
build_headers() {
    local pkg f rel
    for pkg in libcglm-dev nlohmann-json3-dev doctest-dev; do
        dpkg -L "$pkg" | while read -r f; do
            [ -f "$f" ] || continue
            case $f in
            /usr/include/*) rel=${f#/usr/} ;;
            /usr/share/cmake/*) rel=lib/cmake/${f#/usr/share/cmake/} ;;
            /usr/lib/cmake/*) rel=${f#/usr/} ;;
            *) continue ;;
            esac
            mkdir -p "$2/$(dirname "$rel")"
            cp "$f" "$2/$rel"
        done
    done
    # Their CMake files name /usr as their prefix; here it is the folder three levels up.
    sed -i 's|_IMPORT_PREFIX "/usr"|_IMPORT_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../../.."|' "$2"/lib/cmake/*/*.cmake
    pc_file "$2" cglm "$(dpkg-query -W -f='${Version}' libcglm-dev)" "" ""
}

library glfw3 libglfw3-dev build_glfw
library glew libglew-dev build_glew
library openal-soft libopenal-dev build_openal
library enet libenet-dev build_enet
library libdeflate libdeflate-dev build_deflate
library curl libcurl4-openssl-dev build_curl
library libsndfile libsndfile1-dev build_sndfile
library libstb libstb-dev build_stb
library lodepng liblodepng-dev build_lodepng
library cpp-httplib libcpp-httplib-dev build_httplib

headers_dir="$deps/pkgs/headers_$(source_version libcglm-dev)_$(source_version nlohmann-json3-dev)_$(source_version doctest-dev)"
if [ ! -e "$headers_dir/.done" ]; then
    rm -rf "$headers_dir" && mkdir -p "$headers_dir"
    build_headers "" "$headers_dir"
    touch "$headers_dir/.done"
fi
built+=("$headers_dir")

# The prefix: every library's files side by side. A static library's own dependencies are named
# in its .pc file's private fields; they move into the public ones, since nothing here is shared.
prefix="$deps/prefix"
manifest=$(for d in "${built[@]}"; do echo "$(basename "$d") $(stat -c %Y "$d/.done")"; done)
if [ "$(cat "$prefix/.built" 2>/dev/null)" != "$manifest" ]; then
    rm -rf "$prefix" && mkdir -p "$prefix"
    for d in "${built[@]}"; do cp -a "$d/." "$prefix/"; done
    rm -f "$prefix/.done"
    for pc in "$prefix"/lib/pkgconfig/*.pc; do
        priv_libs=$(sed -n 's/^Libs\.private:[[:space:]]*//p' "$pc" | tr '\n' ' ')
        priv_req=$(sed -n 's/^Requires\.private:[[:space:]]*//p' "$pc" | tr '\n' ' ')
        sed -i -e "s|^Libs:\(.*\)|Libs:\1 $priv_libs|" -e '/^Libs\.private:/d' "$pc"
        if [ -n "$priv_req" ]; then
            if grep -q '^Requires:' "$pc"; then
                sed -i "s|^Requires:\(.*\)|Requires:\1 $priv_req|" "$pc"
            else
                echo "Requires: $priv_req" >>"$pc"
            fi
            sed -i '/^Requires\.private:/d' "$pc"
        fi
        # Installed .pc files name the folder they were built for; the prefix is where they are now.
        sed -i -E -e "s|^prefix=.*|prefix=\${pcfiledir}/../..|" -e "s|$deps/pkgs/[^/ ]+|\${prefix}|g" "$pc"
    done
    echo "$manifest" >"$prefix/.built"
fi
echo "$prefix"
