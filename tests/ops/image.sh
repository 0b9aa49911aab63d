#!/usr/bin/env bash
# The container image, built and run as docs/operations.md tells an operator, without any
# registry: its file system made by deploy/container-rootfs.sh from the headless server's package
# and Debian's packages of the libraries (fetched from the mirror this machine uses, kept between
# runs), built from nothing by buildah, run by podman with the runc runtime read-only with no
# capabilities, first in a network of its own (slirp4netns) with the game port published on a
# free loopback port, then in the host's network. Checked: size, labels and user; no shell, package
# manager or perl, a copyright for each package and no package older than this machine's apt
# offers; /healthz; a player welcomed; the log in `podman logs` and nothing on standard error; a
# stop closes players with 1012 (service restart) and exits 0; on the host's network, the log
# names the client's own address.
source "$(dirname "$0")/common.sh"
source_dir=$1
build=$2
headless_build=$3
launcher=$4
version=$5
source_url=$6

for tool in buildah podman runc slirp4netns curl apt-get dpkg-deb readelf; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ "$(id -u)" -eq 0 ] || skip "buildah and podman with a store of the test's own need root here"
/usr/bin/python3 -c "import websockets" 2>/dev/null || skip "Python's websockets is not installed"

# The headless server's package. A desktop build makes a headless build of the server beside it.
if [ "$headless_build" != "$build" ]; then
    cmake -S "$source_dir" -B "$headless_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DGRELLOW_HEADLESS=ON ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher} \
        >"$work/configure.out" 2>&1 || fail "configuring the headless build: $(cat "$work/configure.out")"
    cmake --build "$headless_build" --target grellow-server grellow-package-docs \
        >"$work/build.out" 2>&1 || fail "building the headless server: $(tail -20 "$work/build.out")"
fi
(cd "$headless_build" && cpack -G DEB -B "$work/context" >"$work/cpack.out" 2>&1) ||
    fail "cpack: $(cat "$work/cpack.out")"
rm -f "$work"/context/*.ddeb
rm -rf "$work/context/_CPack_Packages"

# The image's file system from Debian's packages, as the operator makes it; the packages are kept
# between runs, and only new versions are fetched.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/grellow-server
bash "$source_dir/deploy/container-rootfs.sh" "$work"/context/grellow-server-headless_*.deb \
    "$work/context/rootfs" "$cache/debs" >"$work/rootfs.out" 2>&1 || {
    grep -qE "Failed to fetch|Could not resolve|Temporary failure" "$work/rootfs.out" &&
        skip "the Debian mirror is out of reach: $(tail -3 "$work/rootfs.out")"
    fail "container-rootfs.sh: $(tail -20 "$work/rootfs.out")"
}
rm -f "$work"/context/*.deb

# A store of its own, so that nothing here touches the machine's images and containers.
store=(--root "$work/storage" --runroot "$work/run" --storage-driver vfs)
at_exit+=('podman "${store[@]}" rm -f -a -t 0 >/dev/null 2>&1')
image=localhost/grellow-server:$version
buildah "${store[@]}" build --isolation chroot --pull=never \
    --build-arg VERSION="$version" --build-arg SOURCE="$source_url" \
    -f "$source_dir/deploy/Containerfile" -t "$image" \
    "$work/context" >"$work/buildah.out" 2>&1 || fail "buildah build: $(tail -20 "$work/buildah.out")"

inspect() {
    podman "${store[@]}" image inspect --format "$1" "$image"
}
size=$(inspect '{{.Size}}')
echo "image $image: $((size / 1000000)) MB"
[ "$size" -lt 100000000 ] || fail "the image is $size bytes, over 100 MB"
[ "$(inspect '{{index .Labels "org.opencontainers.image.version"}}')" = "$version" ] ||
    fail "label org.opencontainers.image.version"
[ "$(inspect '{{index .Labels "org.opencontainers.image.source"}}')" = "$source_url" ] ||
    fail "label org.opencontainers.image.source"
[ "$(inspect '{{.Config.User}}')" = 65534:65534 ] || fail "user $(inspect '{{.Config.User}}')"

# What is in it, as a runtime unpacks it: no shell, no package manager, no interpreter; each
# package whose files are there with its copyright, and in a version no older than the newest
# this machine's apt knows of (security updates applied).
podman "${store[@]}" create --name contents "$image" >/dev/null || fail "podman create"
podman "${store[@]}" export contents | tar -t | sed 's|^\./||; s|^/||' | sort >"$work/files"
podman "${store[@]}" cp contents:/var/lib/dpkg/status.d "$work/records" || fail "podman cp"
podman "${store[@]}" rm contents >/dev/null
for unwanted in bin/sh usr/bin/sh usr/bin/bash usr/bin/dash usr/bin/dpkg usr/bin/apt-get usr/bin/apt \
    usr/bin/perl; do
    grep -qx "$unwanted" "$work/files" && fail "the image holds $unwanted"
done
grep -qx "usr/bin/grellow-server" "$work/files" || fail "the image lacks the server"
packages=$(sed -n 's|^var/lib/dpkg/status.d/\(.\+\)$|\1|p' "$work/files")
[ -n "$packages" ] || fail "no package records in /var/lib/dpkg/status.d"
apt-cache policy $packages | awk '/^[^ ].*:$/ { name = substr($0, 1, length($0) - 1) }
    /^ *Candidate:/ { print name, $2 }' >"$work/candidates"
for package in $packages; do
    grep -qx "usr/share/doc/$package/copyright" "$work/files" || fail "no copyright of $package"
    in_image=$(sed -n 's/^Version: //p' "$work/records/$package")
    newest=$(awk -v name="$package" '$1 == name { print $2 }' "$work/candidates")
    [ "$package" = grellow-server-headless ] || [ -z "$newest" ] || [ "$newest" = "(none)" ] ||
        dpkg --compare-versions "$in_image" ge "$newest" ||
        fail "$package $in_image in the image, $newest on the mirror"
done
echo "$(wc -w <<<"$packages") packages: $(tr '\n' ' ' <<<"$packages")"

port=$(free_port)
# Podman's own limits for containers (open files, processes) can be above what a host, or a CI
# container, allows, and runc then cannot start it. The server needs one descriptor per player,
# all this machine allows, and a handful of threads.
files=$(ulimit -Hn)
# Run as documented: a read-only file system with nothing writable mounted (as Kubernetes'
# readOnlyRootFilesystem), no capabilities, no new privileges.
hardened=(--read-only --read-only-tmpfs=false --cap-drop ALL --security-opt no-new-privileges)
podman "${store[@]}" --runtime runc run -d --name grellow "${hardened[@]}" \
    --ulimit "nofile=$files:$files" --ulimit nproc=4096:4096 \
    --network slirp4netns:port_handler=slirp4netns -p "127.0.0.1:$port:10001" \
    "$image" >"$work/run.out" 2>&1 || fail "podman run: $(cat "$work/run.out")"
for _ in $(seq 300); do
    [ "$(curl -s --max-time 2 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/healthz")" = 200 ] &&
        break
    sleep 0.1
done
status=$(curl -s --max-time 2 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/healthz")
[ "$status" = 200 ] || fail "/healthz answers '$status': $(podman "${store[@]}" logs grellow 2>&1)"

# A player who stays until the server closes the connection, and says with what status.
/usr/bin/python3 - "ws://127.0.0.1:$port/" >"$work/player" 2>&1 <<'PLAYER' &
import asyncio, sys, websockets

async def play(url):
    async with websockets.connect(url) as link:
        print("welcome", await link.recv(), flush=True)
        try:
            while True:
                await link.recv()
        except websockets.ConnectionClosed:
            print("closed", link.close_code, flush=True)

asyncio.run(asyncio.wait_for(play(sys.argv[1]), 60))
PLAYER
player=$!
background+=("$player")
for _ in $(seq 100); do
    grep -q "^welcome" "$work/player" && break
    sleep 0.1
done
grep -q "^welcome ({clientPlayerId:[0-9]*})$" "$work/player" ||
    fail "no welcome: $(cat "$work/player")"

podman "${store[@]}" stop -t 20 grellow >/dev/null || fail "podman stop"
wait "$player"
exit_code=$(podman "${store[@]}" inspect --format '{{.State.ExitCode}}' grellow)
[ "$exit_code" = 0 ] || fail "the server exited with $exit_code"
podman "${store[@]}" logs grellow >"$work/stdout" 2>"$work/stderr"
grep -q "Server is listening on port 10001" "$work/stdout" ||
    fail "podman logs lacks the log: $(cat "$work/stdout")"
grep -q "Player 1 joined" "$work/stdout" || fail "podman logs lacks the player: $(cat "$work/stdout")"
[ ! -s "$work/stderr" ] || fail "the server wrote to standard error: $(cat "$work/stderr")"
grep -qx "closed 1012" "$work/player" || fail "the stop closed the player with: $(cat "$work/player")"
echo "healthz 200, player welcomed and closed with 1012, log in podman logs"

# The host's network: the server sees each client's own address, which the per-address caps need.
# Here from 127.0.0.5, to the address the server is told to listen on.
port=$(free_port)
podman "${store[@]}" --runtime runc run -d --name host-network "${hardened[@]}" \
    --ulimit "nofile=$files:$files" --ulimit nproc=4096:4096 --network host \
    "$image" --log - --no-sent-log --listen "127.0.0.1:$port" >"$work/run.out" 2>&1 ||
    fail "podman run --network host: $(cat "$work/run.out")"
for _ in $(seq 300); do
    curl -s --max-time 2 -o /dev/null --interface 127.0.0.5 "http://127.0.0.1:$port/address-check" &&
        podman "${store[@]}" logs host-network 2>/dev/null | grep -q "address-check" && break
    sleep 0.1
done
podman "${store[@]}" logs host-network 2>&1 | grep "address-check" | grep -q "from 127.0.0.5" ||
    fail "the client's address is not in the log: $(podman "${store[@]}" logs host-network 2>&1)"
podman "${store[@]}" stop -t 20 host-network >/dev/null || fail "podman stop host-network"
echo "with --network host the log names the client's own address, 127.0.0.5"
