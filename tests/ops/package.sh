#!/usr/bin/env bash
# What cmake --install puts where, and the Debian package that CPack builds of the same: its
# files, its control data with the libraries dpkg-shlibdeps found, and an executable that runs.
source "$(dirname "$0")/common.sh"
build=$1

installed=(
    usr/bin/grellow-server
    usr/lib/systemd/system/grellow.service
    usr/lib/systemd/system/grellow.socket
    usr/lib/systemd/system/grellow@.service
    usr/lib/systemd/system/grellow@.socket
    etc/logrotate.d/grellow-server
    usr/share/doc/grellow-server/README.md
    usr/share/doc/grellow-server/operations.md
    usr/share/doc/grellow-server/performance.md
    usr/share/doc/grellow-server/examples/agones/fleet.yaml
    usr/share/doc/grellow-server/examples/agones/gameserver.yaml
)

DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr >"$work/install.out" ||
    fail "cmake --install: $(cat "$work/install.out")"
for file in "${installed[@]}"; do
    [ -f "$work/destdir/$file" ] || fail "cmake --install did not install $file"
done
[ -x "$work/destdir/usr/bin/grellow-server" ] || fail "the installed server is not executable"

(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.out" 2>&1) ||
    fail "cpack: $(cat "$work/cpack.out")"
deb=$(ls "$work"/package/*.deb)
[ -f "$deb" ] || fail "no package: $(cat "$work/cpack.out")"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' >"$work/contents"
for file in "${installed[@]}"; do
    grep -qx "$file" "$work/contents" || fail "the package lacks $file"
done
dpkg-deb -f "$deb" Package | grep -qx grellow-server || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6core6 libqt6network6 zlib1g; do
    [[ "$depends" == *"$library "* ]] || fail "Depends lacks $library: $depends"
done
dpkg-deb -I "$deb" conffiles | grep -qx /etc/logrotate.d/grellow-server ||
    fail "the logrotate configuration is not a conffile"

dpkg-deb -x "$deb" "$work/unpacked"
"$work/unpacked/usr/bin/grellow-server" --version | grep -q "^grellow-server [0-9]" ||
    fail "the packaged executable does not run"
echo "$(basename "$deb"): Depends: $depends"
