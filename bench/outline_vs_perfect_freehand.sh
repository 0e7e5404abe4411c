#!/usr/bin/env bash
# The board's stroke outline beside perfect-freehand 1.2.3 on Node, on the same 500-point stroke
# (simulated pressure, open stroke), one after the other on this machine. Two rows: the outline
# of the whole stroke (BM_StrokeOutline/500 of board_bench), and the stroke drawn point by point
# with the outline brought up to date after every point (BM_StrokeDrawn/500; perfect-freehand's
# getStroke on the growing input), under which the board's outline computed from scratch after
# every point (BM_StrokeDrawnFromScratch/500) is shown for comparison. Prints the times and
# their ratios, in process CPU time (steadier on a busy machine) and in wall-clock time; all are
# medians of five repetitions.
#
#   bench/outline_vs_perfect_freehand.sh [BUILD_DIR]     (default build/release, built if needed)
#
# perfect-freehand is installed from npm into a temporary folder that is removed afterwards;
# node and npm come from Debian's packages "nodejs" and "npm" when missing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
cd "$root"

if [ "${1:-}" = "" ]; then
  [ -f "$build/build.ninja" ] || cmake --preset release >/dev/null
  nice -n 10 cmake --build --preset release --target board_bench >/dev/null
fi
bench="$build/bench/board_bench"
[ -x "$bench" ] || { echo "no $bench: build the board_bench target" >&2; exit 1; }

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "installing nodejs and npm from Debian" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
npm install --prefix "$work" --no-save --no-audit --no-fund --silent perfect-freehand@1.2.3 >/dev/null

"$bench" --export-stroke="$work/stroke.json"
"$bench" --benchmark_filter='^BM_Stroke(Outline|Drawn|DrawnFromScratch)/500$' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/orvela.json" 2>/dev/null
node "$root/bench/perfect_freehand_bench.mjs" "$work" "$work/stroke.json" >"$work/perfect-freehand.json"

node - "$work/orvela.json" "$work/perfect-freehand.json" <<'EOF'
const { readFileSync } = require('node:fs');
const [orvelaFile, pfFile] = process.argv.slice(2);
const orvela = JSON.parse(readFileSync(orvelaFile, 'utf8'));
const microseconds = (name) => {
  const median = orvela.benchmarks.find((b) => b.run_name === name && b.aggregate_name === 'median');
  const scale = { ns: 1e-3, us: 1, ms: 1e3 }[median.time_unit];
  return { cpu: median.cpu_time * scale, real: median.real_time * scale };
};
const pf = JSON.parse(readFileSync(pfFile, 'utf8'));
const drawnPf = { cpu: pf.drawnCpuMicroseconds, real: pf.drawnRealMicroseconds };
const rows = [
  ['whole stroke', microseconds('BM_StrokeOutline/500'), { cpu: pf.cpuMicroseconds, real: pf.realMicroseconds }],
  ['drawn point by point', microseconds('BM_StrokeDrawn/500'), drawnPf],
  ['  each from scratch', microseconds('BM_StrokeDrawnFromScratch/500'), drawnPf],
];
const load = require('node:os').loadavg()[0].toFixed(1);
console.log(`machine: ${orvela.context.num_cpus} CPUs at ${orvela.context.mhz_per_cpu} MHz, load ${load}; Node ${process.versions.node}`);
console.log(`outline points: ${pf.orvelaOutlinePoints} here, ${pf.outlinePoints} in perfect-freehand` +
            ` (largest distance to the nearest: ${pf.largestDistance.toFixed(4)})`);
console.log('                                  board outline   perfect-freehand 1.2.3    ratio');
for (const [title, ours, theirs] of rows) {
  for (const kind of ['cpu', 'real']) {
    const label = (kind === 'cpu' ? title : '').padEnd(22) + (kind === 'cpu' ? 'CPU time ' : 'wall time');
    console.log(`${label}   ${ours[kind].toFixed(2).padStart(10)} µs   ${theirs[kind].toFixed(2).padStart(16)} µs` +
                `   ${(theirs[kind] / ours[kind]).toFixed(1).padStart(6)}x`);
  }
}
EOF
