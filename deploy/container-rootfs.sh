#!/usr/bin/env bash
# The container image's whole file system, made from Debian packages on the Debian 12 machine that
# built the headless server's package: the executable, the shared libraries it loads (each from
# the newest version of its Debian package that this machine's apt sources offer, security
# updates included), the UTF-8 locale Qt asks for, each package's copyright file, and each
# package's control fields in /var/lib/dpkg/status.d/ (where image scanners look for what an
# image holds without dpkg). Nothing else: no shell, no package manager, no perl.
#
# Usage: container-rootfs.sh PACKAGE.deb ROOTFS [DEB_CACHE]
#   PACKAGE.deb  grellow-server-headless_VERSION_ARCH.deb (cpack -G DEB in a -DGRELLOW_HEADLESS=ON build)
#   ROOTFS       a directory to create, which must not exist
#   DEB_CACHE    where downloaded packages are kept between runs (default: a scratch directory)
# Needs apt-get, dpkg-deb, dpkg -S (the libraries' owners, as installed here where the server
# was built), readelf and the network to the Debian mirror.
set -euo pipefail
package=$(realpath "$1")
rootfs=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
debs=${3:-$scratch/debs}
[ ! -e "$rootfs" ] || { echo "$rootfs exists already" >&2; exit 1; }
mkdir -p "$debs" "$rootfs"
debs=$(realpath "$debs")

# Package indices of its own, fetched now: the versions taken are the newest, whatever this
# machine has installed or when it last ran apt-get update, and its own apt state is not touched.
apt=(-o Dir::State::Lists="$scratch/lists" -o Dir::Cache="$scratch/cache" -o APT::Sandbox::User=root)
mkdir -p "$scratch/lists/partial" "$scratch/cache/archives/partial"
apt-get "${apt[@]}" -qq update

# Each package's file system, unpacked apart.
unpack() {
    local deb=$1 name
    name=$(dpkg-deb -f "$deb" Package)
    mkdir -p "$scratch/unpacked/$name"
    dpkg-deb -x "$deb" "$scratch/unpacked/$name"
    dpkg-deb -f "$deb" >"$scratch/control.$name"
}

download() {
    local uri file
    # Fetched only once a version is new: the cache's file names carry the version.
    apt-get "${apt[@]}" download --print-uris "$@" | while read -r uri file _; do
        if [ ! -f "$debs/$file" ]; then
            (cd "$scratch" && curl -fsS -o "$file.part" "${uri//\'/}") || return 1
            mv "$scratch/$file.part" "$debs/$file"
        fi
        echo "$debs/$file"
    done
}

# The library packages: the owners of what the executable loads here. Debian 12 merged /usr, so
# dpkg knows a library by either of its two names; it is asked once for all.
unpack "$package"
server_name=$(dpkg-deb -f "$package" Package)
executable=$scratch/unpacked/$server_name/usr/bin/grellow-server
libraries=$(ldd "$executable" | sed -n 's|.*=> \(/[^ ]*\) .*|\1|p; s|^\s*\(/[^ ]*\) .*|\1|p')
other_name() {
    case $1 in
        /usr/*) echo "${1#/usr}" ;;
        *) echo "/usr$1" ;;
    esac
}
for library in $libraries; do
    echo "$library"
    other_name "$library"
done | xargs dpkg -S 2>/dev/null | grep -v '^diversion' >"$scratch/owners" || true
for library in $libraries; do
    awk -v name="$library" -v other="$(other_name "$library")" \
        '$NF == name || $NF == other { found = 1 } END { exit !found }' "$scratch/owners" ||
        { echo "no Debian package holds $library" >&2; exit 1; }
done
owners=$(cut -d: -f1 "$scratch/owners" | sort -u)
# libc-bin for the C.UTF-8 locale.
downloaded=$(download $owners libc-bin)
for deb in $downloaded; do
    unpack "$deb"
done

# One merged /usr, as on Debian 12 itself: /lib and /lib64 lead into /usr.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=$rootfs/usr/lib/$multiarch
mkdir -p "$rootfs/usr/bin" "$libdir" "$rootfs/usr/lib64" "$rootfs/etc" \
    "$rootfs/var/lib/dpkg/status.d" "$rootfs/usr/lib/locale"
ln -s usr/lib "$rootfs/lib"
ln -s usr/lib64 "$rootfs/lib64"

# A library by its soname, from whichever package holds it (in /lib or /usr/lib): the name, and
# the file it leads to.
install_library() {
    local soname=$1 name root
    for name in $owners; do
        for root in "$scratch/unpacked/$name/usr" "$scratch/unpacked/$name"; do
            if [ -e "$root/lib/$multiarch/$soname" ]; then
                cp -P "$root/lib/$multiarch/$soname" "$libdir/"
                if [ -L "$root/lib/$multiarch/$soname" ]; then
                    cp "$root/lib/$multiarch/$(readlink "$root/lib/$multiarch/$soname")" "$libdir/"
                fi
                echo "$name" >>"$scratch/used"
                return 0
            fi
        done
    done
    echo "no package holds $soname" >&2
    return 1
}
cp "$executable" "$rootfs/usr/bin/"
echo "$server_name" >"$scratch/used"
# What the executable needs, and what that needs, until nothing is missing (the C library needs
# the dynamic loader, so that comes too).
queue=("$rootfs/usr/bin/grellow-server")
while [ ${#queue[@]} -gt 0 ]; do
    elf=${queue[0]}
    queue=("${queue[@]:1}")
    for soname in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        if [ ! -e "$libdir/$soname" ]; then
            install_library "$soname"
            queue+=("$libdir/$soname")
        fi
    done
done
# The loader by the name the executable gives it (/lib64/ld-linux-x86-64.so.2 here).
interpreter=$(readelf -l "$executable" | sed -n 's/.*interpreter: \(.*\)\]/\1/p')
loader=$libdir/$(basename "$interpreter")
[ -e "$loader" ] || { echo "the loader $interpreter is not among the libraries" >&2; exit 1; }
ln -s "$(realpath --relative-to="$(dirname "$rootfs/usr${interpreter#/usr}")" "$loader")" \
    "$rootfs/usr${interpreter#/usr}"
cp -r "$scratch/unpacked/libc-bin/usr/lib/locale/C.utf8" "$rootfs/usr/lib/locale/"
echo libc-bin >>"$scratch/used"

# Each package whose files are here: its copyright and its control fields. A package whose
# documentation directory leads to another package of the same source (libgcc-s1 to
# gcc-12-base) has its copyright there.
for name in $(sort -u "$scratch/used"); do
    documentation=$scratch/unpacked/$name/usr/share/doc/$name
    if [ -L "$documentation" ]; then
        source_package=$(basename "$(readlink "$documentation")")
        [ -d "$scratch/unpacked/$source_package" ] || unpack "$(download "$source_package")"
        documentation=$scratch/unpacked/$source_package/usr/share/doc/$source_package
    fi
    mkdir -p "$rootfs/usr/share/doc/$name"
    cp "$documentation/copyright" "$rootfs/usr/share/doc/$name/"
    cp "$scratch/control.$name" "$rootfs/var/lib/dpkg/status.d/$name"
done

# Names for the two users a process here may run as; /tmp for the working directory.
printf 'root:x:0:0:root:/root:/nonexistent\nnobody:x:65534:65534:nobody:/nonexistent:/nonexistent\n' \
    >"$rootfs/etc/passwd"
printf 'root:x:0:\nnogroup:x:65534:\n' >"$rootfs/etc/group"
mkdir -m 1777 "$rootfs/tmp"
