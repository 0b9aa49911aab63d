#!/usr/bin/env bash
# The container image, built and run as docs/operations.md tells an operator, without any
# registry: a Debian 12 base made by debootstrap from the Debian mirror this machine uses (cached
# between runs), the headless server's package installed on it by buildah, run by podman with the
# runc runtime in a network of its own (slirp4netns), the game port published on a free loopback
# port. Checked: size, labels and user; /healthz; a player welcomed; the log in `podman logs` and
# nothing on standard error; a stop closes players with 1012 (service restart) and exits 0.
source "$(dirname "$0")/common.sh"
source_dir=$1
build=$2
headless_build=$3
launcher=$4
version=$5
source_url=$6

for tool in debootstrap buildah podman runc slirp4netns curl; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ "$(id -u)" -eq 0 ] || skip "debootstrap and buildah's chroot isolation need root"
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

# The Debian mirror of this machine's own sources: a deb822 URIs line or a one-line "deb" entry.
mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
    sed -n 's|^URIs: *\(http[^ ]*/debian\)/*$|\1|p' | head -1)
[ -n "$mirror" ] || mirror=$(cat /etc/apt/sources.list 2>/dev/null |
    sed -n 's|^deb  *\(http[^ ]*/debian\)/* .*|\1|p' | head -1)
mirror=${mirror:-http://deb.debian.org/debian}

# The base, as small as Debian's slim images: no documentation, manual pages or translations, now
# or in packages installed later; no package lists.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/grellow-server
base=$cache/debian-bookworm-minbase.tar
if [ ! -f "$base" ]; then
    rootfs=$work/rootfs
    debootstrap --variant=minbase bookworm "$rootfs" "$mirror" >"$work/debootstrap.out" 2>&1 ||
        skip "debootstrap from $mirror failed: $(tail -3 "$work/debootstrap.out")"
    cat >"$rootfs/etc/dpkg/dpkg.cfg.d/slim" <<'SLIM'
path-exclude /usr/share/doc/*
path-include /usr/share/doc/*/copyright
path-exclude /usr/share/man/*
path-exclude /usr/share/info/*
path-exclude /usr/share/locale/*
path-include /usr/share/locale/locale.alias
SLIM
    find "$rootfs/usr/share/doc" -mindepth 1 -not -name copyright -not -type d -delete
    rm -rf "$rootfs"/usr/share/man/* "$rootfs"/usr/share/info/* "$rootfs"/var/lib/apt/lists/*
    find "$rootfs/usr/share/locale" -mindepth 1 -maxdepth 1 -not -name locale.alias \
        -exec rm -rf {} +
    rm -rf "$rootfs"/var/cache/apt/archives/*.deb "$rootfs"/var/cache/apt/*.bin
    # Security fixes reach the image on every build.
    echo "deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main" >"$rootfs/etc/apt/sources.list"
    mkdir -p "$cache"
    tar --numeric-owner -C "$rootfs" -cf "$base.part" . && mv "$base.part" "$base" ||
        fail "could not write $base"
    rm -rf "$rootfs"
fi

# A store of its own, so that nothing here touches the machine's images and containers.
store=(--root "$work/storage" --runroot "$work/run" --storage-driver vfs)
at_exit+=('podman "${store[@]}" rm -f -a -t 0 >/dev/null 2>&1')
podman "${store[@]}" import "$base" localhost/debian:bookworm-minbase >"$work/import.out" 2>&1 ||
    fail "podman import: $(cat "$work/import.out")"
image=localhost/grellow-server:$version
buildah "${store[@]}" build --isolation chroot --pull=never \
    --build-arg BASE=localhost/debian:bookworm-minbase --build-arg VERSION="$version" \
    --build-arg SOURCE="$source_url" -f "$source_dir/deploy/Containerfile" -t "$image" \
    "$work/context" >"$work/buildah.out" 2>&1 || fail "buildah build: $(tail -20 "$work/buildah.out")"

inspect() {
    podman "${store[@]}" image inspect --format "$1" "$image"
}
size=$(inspect '{{.Size}}')
echo "image $image: $((size / 1000000)) MB"
[ "$size" -lt 150000000 ] || fail "the image is $size bytes, over 150 MB"
[ "$(inspect '{{index .Labels "org.opencontainers.image.version"}}')" = "$version" ] ||
    fail "label org.opencontainers.image.version"
[ "$(inspect '{{index .Labels "org.opencontainers.image.source"}}')" = "$source_url" ] ||
    fail "label org.opencontainers.image.source"
[ "$(inspect '{{.Config.User}}')" = 65534:65534 ] || fail "user $(inspect '{{.Config.User}}')"

port=$(free_port)
# Podman's own limits for containers (open files, processes) can be above what a host, or a CI
# container, allows, and runc then cannot start it. The server needs one descriptor per player,
# all this machine allows, and a handful of threads.
files=$(ulimit -Hn)
podman "${store[@]}" --runtime runc run -d --name grellow \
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
