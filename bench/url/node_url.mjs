// Times node's built-in WHATWG URL over the same inputs and bases as bench_url:
// node node_url.mjs <urltestdata.json> <valid|invalid> [seconds].
// Prints one line: "node_parses_per_second N".
import { readFileSync } from 'node:fs';

const file = process.argv[2];
const set = process.argv[3];
const seconds = Number(process.argv[4] ?? 1);
const entries = JSON.parse(readFileSync(file, 'utf8'))
  .filter((e) => typeof e === 'object')
  .filter((e) => (set === 'invalid') === (e.failure === true));
const inputs = entries.map((e) => [e.input, e.base ?? undefined]);

let sink = 0;
function pass() {
  for (const [input, base] of inputs) {
    // A failure throws; that is what a page pays for an invalid address (URL.canParse would
    // skip the work that building the URL does on the valid ones).
    try {
      sink += new URL(input, base).href.length;
    } catch {
      sink += 1;
    }
  }
}

// Warm up so the JIT has compiled the loop before timing starts.
for (let i = 0; i < 200; ++i) pass();

let passes = 0;
const start = process.hrtime.bigint();
const limit = BigInt(Math.round(seconds * 1e9));
let elapsed = 0n;
while (elapsed < limit) {
  pass();
  ++passes;
  elapsed = process.hrtime.bigint() - start;
}
const perSecond = (passes * inputs.length) / (Number(elapsed) / 1e9);
console.log(`node_parses_per_second ${Math.round(perSecond)}`);
if (sink === 42) console.log('');
