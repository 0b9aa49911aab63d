#!/usr/bin/env bash
# A simulated day: grellow-world-day with 10 bots for 6 simulated hours and with 100 bots for 4
# (at full speed a whole day takes over an hour; the worlds repeat, every 4 hours with 10 bots
# and every half hour with 100, so that shows the pattern), side by side, into one CSV and a plot.
# Usage: bench/world/day.sh BUILD_DIR [OUT_DIR]; OUT_DIR defaults to docs/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?build directory}
out=${2:-$root/docs}
mkdir -p "$out"
day="$build/bench/world/grellow-world-day"
csv=$out/performance-day.csv
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$day" --bots 10 --hours 6 --sample-minutes 5 >"$tmp/10.csv" &
"$day" --bots 100 --hours 4 --sample-minutes 2 >"$tmp/100.csv" &
wait
{ cat "$tmp/10.csv"; tail -n +2 "$tmp/100.csv"; } >"$csv"

if ! command -v gnuplot >/dev/null; then
    echo "day: gnuplot is missing (Debian: gnuplot-nox); the CSV is in $csv" >&2
    exit 0
fi
gnuplot -e "csv='$csv'; png='$out/performance-day.png'" "$root/bench/world/day.gnuplot"
