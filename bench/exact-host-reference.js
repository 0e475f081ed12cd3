// The reference figure for BM_ExactHostRulesStage: 1,000 exact-host rules against one
// link, the link parsed with the WHATWG URL parser in every evaluation and its host
// looked up among the rules' hosts. Prints the median of nine rounds in microseconds.
//   node bench/exact-host-reference.js
'use strict';

const rules = new Map();
for (let i = 0; i < 1000; ++i) {
    const host = 'site' + i + '.example.org';
    if (!rules.has(host)) rules.set(host, i);
}
const link = 'https://www.news.example.com/articles/2026/03/story?id=42&utm_source=feed';

function evaluate() {
    const host = new URL(link).hostname;
    const rule = rules.get(host);
    return rule === undefined ? -1 : rule;
}

const iterations = 200000;
let sink = 0;
for (let i = 0; i < iterations; ++i) sink += evaluate();  // warm-up
const rounds = [];
for (let round = 0; round < 9; ++round) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < iterations; ++i) sink += evaluate();
    rounds.push(Number(process.hrtime.bigint() - start) / 1000 / iterations);
}
rounds.sort((a, b) => a - b);
console.log(`exact hosts, 1,000 rules, one link: median ${rounds[4].toFixed(3)} us ` +
            `(rounds ${rounds.map((r) => r.toFixed(3)).join(' ')})${sink === 0 ? '' : ''}`);
