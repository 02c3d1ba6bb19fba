// Decodes heatshrink streams with the heatshrink-ts package, a decoder
// nobody here wrote. Usage: node hs_peer_decode.js DIR
// For every DIR/NAME.hs with parameters in its name (NAME_W_L.hs), writes
// DIR/NAME_W_L.out with the decoded bytes. Exits 2 when the package is
// missing, 1 on any other failure.
'use strict';
const fs = require('fs');
const path = require('path');

let hs;
try {
    hs = require('heatshrink-ts');
} catch (e) {
    console.error('heatshrink-ts is not installed (tools/setup.sh installs it): ' + e.message);
    process.exit(2);
}

const dir = process.argv[2];
for (const name of fs.readdirSync(dir)) {
    const m = /_(\d+)_(\d+)\.hs$/.exec(name);
    if (!m) continue;
    const input = new Uint8Array(fs.readFileSync(path.join(dir, name)));
    const decoder = new hs.HeatshrinkDecoder(Number(m[1]), Number(m[2]), 64);
    decoder.process(input);
    const out = decoder.getOutput();
    fs.writeFileSync(path.join(dir, name.replace(/\.hs$/, '.out')), Buffer.from(out));
}
