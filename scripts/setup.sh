#!/usr/bin/env bash
# Installs, from Debian's packages, whatever building and running the server needs and this
# machine lacks. With "test" it also installs what the tests need (Chromium, Node.js, Python's
# websockets, prlimit, and the operator's tools the deployment tests run for real: Prometheus,
# logrotate, systemd, dpkg-dev, nginx, haproxy and openssl in front of the server, clang with
# libFuzzer for the fuzz targets, lintian, hardening-check from devscripts, man, buildah and
# podman with the runc runtime and slirp4netns for the container image, and OpenSSL's and
# liburing's headers for the benchmarks' limit broadcaster).
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-websockets-dev libboost-dev libgl-dev zlib1g-dev
          liburing-dev           help2man)
if [ "${1:-}" = test ]; then
    packages+=(chromium libbenchmark-dev prometheus logrotate systemd dpkg-dev file python3 curl
               python3-websockets util-linux nginx-light haproxy openssl clang libclang-rt-14-dev
               lintian devscripts man-db buildah podman runc uidmap fuse-overlayfs
               slirp4netns libssl-dev liburing-dev)
    command -v node >/dev/null || packages+=(nodejs)
    command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
