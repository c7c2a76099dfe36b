#!/usr/bin/env bash
# The window's figures on a software rasteriser: frame work (median and 99th percentile), the process's
# peak memory, the time to the first frame and the renderer's GL calls per frame (median), for a few fish
# counts on one level, under Xvfb with Mesa's llvmpipe on two threads. Each count runs RUNS times; the
# table shows the median run (by frame work median) and the smallest first frame seen (the runs after the
# first find a warm shader cache).
# Usage: bench/window_bench.sh [BUILD_DIR] [FISH_COUNTS] [SECONDS] [LEVEL] [RUNS]
#   e.g. taskset -c 12,13 bench/window_bench.sh build "1 40 100 200" 20 6 3
# Pin it to the cores to measure on (taskset); the game and Xvfb inherit them. Nothing else should run
# on those cores meanwhile.
set -euo pipefail

build=${1:-build}
counts=${2:-"1 40 100 200"}
seconds=${3:-20}
level=${4:-6}
runs=${5:-3}
game="$build/src/app/finlines"
[[ -x $game ]] || { echo "window_bench: no game at $game (build it first)" >&2; exit 2; }
for tool in xvfb-run /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "window_bench: $tool is missing (scripts/install-deps)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}

# One run: prints "median p99 peak_kb first_ms scale_changes gl_calls_median".
run_once() {
  local save=$1 out=$work/out
  xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/time -f "peak %M KB" \
    "$game" --level "$level" --seconds "$seconds" --mute --save "$save" --log >"$out" 2>&1 || {
    echo "window_bench: the game failed:" >&2
    tail -20 "$out" >&2
    exit 1
  }
  local frame peak scales calls
  frame=$(grep -m1 "frame work median" "$out")
  calls=$(echo "$frame" | sed -E 's/.*GL calls per frame median ([0-9]+).*/\1/')
  peak=$(grep -m1 "^peak" "$out" | awk '{print $2}')
  scales=$(grep -c "render scale" "$out" || true)
  echo "$frame" | sed -E 's/.*frame work median ([0-9.]+) ms, 99th percentile ([0-9.]+) ms.*first frame after ([0-9]+) ms.*/\1 \2 \3/' |
    awk -v peak="$peak" -v scales="$scales" -v calls="$calls" '{print $1, $2, peak, $3, scales, calls}'
}

echo "level $level, $seconds s, $runs runs per count, LP_NUM_THREADS=$LP_NUM_THREADS, cores $(taskset -pc $$ | sed 's/.*: //')"
printf '%6s %12s %12s %10s %14s %14s %16s\n' fish "median ms" "p99 ms" "peak MB" "first frame ms" "scale changes" \
  "GL calls/frame"
for n in $counts; do
  save=$work/fish$n.db
  "$game" store set lvl1Fish "$n" --save "$save" >/dev/null
  : >"$work/runs"
  for ((i = 0; i < runs; ++i)); do
    cp "$save" "$work/run.db"
    run_once "$work/run.db" >>"$work/runs"
  done
  first=$(awk '{print $4}' "$work/runs" | sort -n | head -1)
  sort -n -k1 "$work/runs" | awk -v n="$n" -v runs="$runs" -v first="$first" \
    'NR == int((runs + 1) / 2) {printf "%6d %12.2f %12.2f %10.1f %14d %14d %16d\n", n, $1, $2, $3 / 1024, first, $5, $6}'
done
