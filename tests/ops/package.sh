#!/usr/bin/env bash
# What cmake --install puts where, and the Debian package that CPack builds of the same: its
# files, its control data with the libraries dpkg-shlibdeps found, its maintainer scripts, a
# stripped executable that runs, its debug symbols in the -dbgsym package, and a manual page with
# every option. The packages stay in $build/package for the lintian and image tests.
source "$(dirname "$0")/common.sh"
build=$1
package=$(sed -n 's/^set(CPACK_PACKAGE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")

installed=(
    usr/bin/grellow-server
    usr/bin/grellow-lobby
    usr/lib/systemd/system/grellow.service
    usr/lib/systemd/system/grellow.socket
    usr/lib/systemd/system/grellow@.service
    usr/lib/systemd/system/grellow@.socket
    usr/lib/systemd/system/grellow-lobby.service
    etc/logrotate.d/grellow-server
    usr/share/man/man1/grellow-server.1.gz
    usr/share/man/man1/grellow-lobby.1.gz
    usr/share/doc/$package/copyright
    usr/share/doc/$package/changelog.gz
    usr/share/doc/$package/README.md
    usr/share/doc/$package/operations.md
    usr/share/doc/$package/performance.md
    usr/share/doc/$package/examples/agones/fleet.yaml
    usr/share/doc/$package/examples/agones/gameserver.yaml
)

DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr >"$work/install.out" ||
    fail "cmake --install: $(cat "$work/install.out")"
for file in "${installed[@]}"; do
    [ -f "$work/destdir/$file" ] || fail "cmake --install did not install $file"
done
[ -x "$work/destdir/usr/bin/grellow-server" ] || fail "the installed server is not executable"

rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package" >"$work/cpack.out" 2>&1) ||
    fail "cpack: $(cat "$work/cpack.out")"
deb=$(ls "$build"/package/"$package"_*.deb)
[ -f "$deb" ] || fail "no package: $(cat "$work/cpack.out")"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' >"$work/contents"
for file in "${installed[@]}"; do
    grep -qx "$file" "$work/contents" || fail "the package lacks $file"
done
dpkg-deb -f "$deb" Package | grep -qx "$package" || fail "package name"
dpkg-deb -f "$deb" Section | grep -qx net || fail "section"
for script in postinst prerm postrm; do
    dpkg-deb -I "$deb" "$script" | grep -q "deb-systemd-" || fail "no $script handling the unit"
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6core6 libqt6network6 zlib1g; do
    [[ "$depends" == *"$library "* ]] || fail "Depends lacks $library: $depends"
done
# The units' reload is procps' kill, which a minimal system lacks.
[[ ", $depends," == *", procps,"* ]] || fail "Depends lacks procps: $depends"
dpkg-deb -I "$deb" conffiles | grep -qx /etc/logrotate.d/grellow-server ||
    fail "the logrotate configuration is not a conffile"

dpkg-deb -x "$deb" "$work/unpacked"
executable=$work/unpacked/usr/bin/grellow-server
"$executable" --version | grep -q "^grellow-server [0-9]" || fail "the packaged executable does not run"
file "$executable" | grep -q ", stripped" || fail "the packaged executable is not stripped"

# The debug symbols, under the executable's build id, where gdb and debuginfod look for them.
dbgsym=$(ls "$build"/package/"$package"-dbgsym_*.ddeb)
[ -f "$dbgsym" ] || fail "no -dbgsym package: $(cat "$work/cpack.out")"
build_id=$(readelf -n "$executable" | sed -n 's/.*Build ID: //p')
dpkg-deb -c "$dbgsym" >"$work/dbgsym-contents"
grep -q "usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" "$work/dbgsym-contents" ||
    fail "the -dbgsym package lacks the symbols of build id $build_id"

# The manual pages as man renders them: without a warning, and naming every option --help names.
for name in grellow-server grellow-lobby; do
    "$work/unpacked/usr/bin/$name" --help >"$work/help"
    head -1 "$work/help" | grep -qx "Usage: $name \[options\]" || fail "$name --help: $(head -1 "$work/help")"
    MANWIDTH=80 man --warnings -l "$work/unpacked/usr/share/man/man1/$name.1.gz" \
        >"$work/man" 2>"$work/man.warnings" || fail "man $name: $(cat "$work/man.warnings")"
    [ ! -s "$work/man.warnings" ] || fail "man $name warns: $(cat "$work/man.warnings")"
    for option in $(grep -o -- "--[a-z-]*" "$work/help" | sort -u); do
        grep -q -- "$option" "$work/man" || fail "the manual page of $name lacks $option"
    done
done
echo "$(basename "$deb"): Depends: $depends"
