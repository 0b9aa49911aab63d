#!/usr/bin/env bash
# The package's maintainer scripts take the steps dh_installsystemd's take, for every case dpkg
# runs them in: install, install after the administrator disabled the unit, upgrade, remove and
# purge. Each runs in a mount namespace of its own, with a running systemd's /run/systemd/system
# and empty /var/lib and /var/log, and with stand-ins for deb-systemd-helper, deb-systemd-invoke
# and systemctl that record how they were called.
source "$(dirname "$0")/common.sh"
source_dir=$1
build=$2

[ "$(id -u)" -eq 0 ] || skip "a mount namespace of its own needs root"
command -v unshare >/dev/null || skip "unshare (util-linux) is not installed"
deb=$(ls "$build"/package/*.deb | head -1)
[ -f "$deb" ] || fail "no package in $build/package: the package test builds it"
dpkg-deb -e "$deb" "$work/control"

units=grellow.service
[ -f "$source_dir/deploy/grellow.socket" ] && units="$units grellow.socket"

mkdir "$work/bin"
for tool in deb-systemd-helper deb-systemd-invoke systemctl; do
    cat >"$work/bin/$tool" <<STANDIN
#!/bin/sh
echo "$tool \$*" >>"$work/calls"
[ "\$*" != "--quiet was-enabled $units" ] || [ "\${WAS_ENABLED:-yes}" = yes ]
STANDIN
    chmod +x "$work/bin/$tool"
done

# run SCRIPT ARGUMENT…: the calls it made are in $work/calls, what is left of the server's
# directories in $work/left.
run() {
    : >"$work/calls"
    unshare --mount --propagation private bash -c '
        set -e
        for directory in /run /var/lib /var/log; do mount -t tmpfs tmpfs "$directory"; done
        mkdir -p /run/systemd/system /var/lib/private/grellow /var/log/private/grellow
        ln -s private/grellow /var/lib/grellow
        ln -s private/grellow /var/log/grellow
        touch /var/log/private/grellow/grellow.log
        PATH="$1:$PATH" sh "$2" "${@:4}"
        ls -d /var/lib/grellow /var/lib/private/grellow /var/log/grellow /var/log/private/grellow \
            >"$3" 2>/dev/null || true
    ' run "$work/bin" "$work/control/$1" "$work/left" "${@:2}" || fail "$* exited with $?"
}

expect() {
    diff -u <([ $# -eq 0 ] || printf '%s\n' "$@") "$work/calls" || fail "$case: not the calls expected"
}

case="install"
run postinst configure
expect "deb-systemd-helper unmask $units" "deb-systemd-helper --quiet was-enabled $units" \
    "deb-systemd-helper enable $units" "systemctl --system daemon-reload" \
    "deb-systemd-invoke start $units"

case="install after the administrator disabled the unit"
WAS_ENABLED=no run postinst configure
expect "deb-systemd-helper unmask $units" "deb-systemd-helper --quiet was-enabled $units" \
    "deb-systemd-helper update-state $units" "systemctl --system daemon-reload" \
    "deb-systemd-invoke start $units"

case="upgrade"
run postinst configure 1.0.0
expect "deb-systemd-helper unmask $units" "deb-systemd-helper --quiet was-enabled $units" \
    "deb-systemd-helper enable $units" "systemctl --system daemon-reload" \
    "deb-systemd-invoke restart $units"
run prerm upgrade 1.0.1
expect

case="remove"
run prerm remove
expect "deb-systemd-invoke stop $units"
run postrm remove
expect "deb-systemd-helper mask $units" "systemctl --system daemon-reload"
[ "$(wc -l <"$work/left")" -eq 4 ] || fail "remove deleted the state or the log"

case="purge"
run postrm purge
expect "deb-systemd-helper purge $units" "deb-systemd-helper unmask $units" \
    "systemctl --system daemon-reload"
[ ! -s "$work/left" ] || fail "purge left $(cat "$work/left")"
echo "install, upgrade, remove and purge: the calls and directories expected for $units"
