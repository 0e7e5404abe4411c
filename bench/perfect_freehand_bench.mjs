// Times perfect-freehand's getStroke on the stroke that board_bench exports, the way Google
// Benchmark times BM_StrokeOutline: warm up, then repetitions of many calls, the median of their
// means, in wall-clock and in process CPU time. Then the same for drawing, as BM_StrokeDrawn
// does it: getStroke called on the first 1, 2, … n points in turn, as programs that use it call
// it on every pointer move; one call is the whole stroke. Prints one JSON line:
// {"realMicroseconds", "cpuMicroseconds", "drawnRealMicroseconds", "drawnCpuMicroseconds",
// "outlinePoints", "orvelaOutlinePoints", "largestDistance"}.
//
//   node bench/perfect_freehand_bench.mjs NODE_MODULES_PARENT STROKE_JSON
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import path from 'node:path';

const [moduleParent, strokeFile] = process.argv.slice(2);
if (!moduleParent || !strokeFile) {
  console.error('usage: node perfect_freehand_bench.mjs NODE_MODULES_PARENT STROKE_JSON');
  process.exit(2);
}
const require = createRequire(path.join(path.resolve(moduleParent), 'package.json'));
const { getStroke } = require('perfect-freehand');

const stroke = JSON.parse(readFileSync(strokeFile, 'utf8'));
const points = stroke.points;
const o = stroke.options;
// The board's options: no taper, round caps, identity easing, t·(2−t) and (t−1)³+1 cap easings.
const options = {
  size: o.size,
  thinning: o.thinning,
  smoothing: o.smoothing,
  streamline: o.streamline,
  simulatePressure: o.simulatePressure,
  easing: (t) => t,
  start: { cap: true, taper: 0, easing: (t) => t * (2 - t) },
  end: { cap: true, taper: 0, easing: (t) => --t * t * t + 1 },
  last: o.last,
};

// How far the two outlines are apart: the largest distance from one of ours to the nearest of theirs.
const outline = getStroke(points, options);
let largestDistance = 0;
for (const [x, y] of stroke.outline) {
  let nearest = Infinity;
  for (const [u, v] of outline) nearest = Math.min(nearest, Math.hypot(u - x, v - y));
  largestDistance = Math.max(largestDistance, nearest);
}

let sink = 0;
const cpuMicroseconds = () => {
  const { user, system } = process.cpuUsage();
  return user + system;
};
const whole = () => {
  sink += getStroke(points, options).length;
};
const drawn = () => {
  for (let k = 1; k <= points.length; ++k) sink += getStroke(points.slice(0, k), options).length;
};
const runFor = (nanoseconds, call, batch) => {
  let calls = 0;
  const start = process.hrtime.bigint();
  const cpuStart = cpuMicroseconds();
  let elapsed = 0n;
  while (elapsed < nanoseconds) {
    for (let i = 0; i < batch; ++i) call();
    calls += batch;
    elapsed = process.hrtime.bigint() - start;
  }
  return { real: Number(elapsed) / calls / 1000, cpu: (cpuMicroseconds() - cpuStart) / calls };
};

const median = (values) => values.sort((a, b) => a - b)[values.length >> 1];
const measure = (call, batch) => {
  runFor(2_000_000_000n, call, batch); // let the JIT settle
  const runs = [];
  for (let r = 0; r < 5; ++r) runs.push(runFor(1_000_000_000n, call, batch));
  return { real: median(runs.map((r) => r.real)), cpu: median(runs.map((r) => r.cpu)) };
};
const wholeTimes = measure(whole, 100);
const drawnTimes = measure(drawn, 1);
if (sink === 0) console.error('no outline');
console.log(
  JSON.stringify({
    realMicroseconds: wholeTimes.real,
    cpuMicroseconds: wholeTimes.cpu,
    drawnRealMicroseconds: drawnTimes.real,
    drawnCpuMicroseconds: drawnTimes.cpu,
    outlinePoints: outline.length,
    orvelaOutlinePoints: stroke.outline.length,
    largestDistance,
  }),
);
