#!/usr/bin/env node
// Renders ZPL label files to PNG pictures, offline, with the renderer that scripts/setup-zpl.sh installs.
//
//   node scripts/zpl-to-png.js [--modules DIR] [--dpi 203|300|600] FILE... [--dpi N FILE...]
//
// Each FILE becomes a PNG beside it (its extension replaced by .png), at the resolution given before it
// (default 203 dpi). The label's size is read from its ^PW and ^LL (dots); without them it is 4 x 6 in.
// DIR is the folder holding node_modules (default: $KV_NPM_DIR, else build/npm beside this script's
// folder). A file that cannot be rendered is reported on stderr and the exit status is 1.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

function usage(msg) {
  if (msg) console.error('zpl-to-png: ' + msg);
  console.error('usage: zpl-to-png.js [--modules DIR] [--dpi 203|300|600] FILE... [--dpi N FILE...]');
  process.exit(2);
}

let modules = process.env.KV_NPM_DIR || path.join(__dirname, '..', 'build', 'npm');
let dpi = 203;
const jobs = [];
const args = process.argv.slice(2);
for (let i = 0; i < args.length; ++i) {
  const a = args[i];
  if (a === '--modules') modules = args[++i] || usage('--modules needs a folder');
  else if (a === '--dpi') {
    dpi = Number(args[++i]);
    if (!(dpi > 0)) usage('--dpi needs a number of dots per inch');
  } else if (a === '-h' || a === '--help') usage();
  else jobs.push({ file: a, dpi });
}
if (!jobs.length) usage('no label file given');

// Dots per millimetre as the printers have them: 203 dpi is 8, 300 is 12, 600 is 24.
const dpmmOf = (d) => Math.round(d / 25.4);

// The label's size in millimetres from its print width (^PW) and label length (^LL), in dots.
function sizeMm(zpl, dpmm) {
  const pw = /\^PW(\d+)/.exec(zpl);
  const ll = /\^LL(\d+)/.exec(zpl);
  return {
    width: pw ? Number(pw[1]) / dpmm : 101.6,
    height: ll ? Number(ll[1]) / dpmm : 152.4,
  };
}

async function main() {
  let renderer;
  const where = path.join(path.resolve(modules), 'node_modules', 'zpl-renderer-js');
  try {
    renderer = require(where);
  } catch (e) {
    console.error(`zpl-to-png: the ZPL renderer is not installed in ${path.resolve(modules)} ` +
                  `(install it with scripts/setup-zpl.sh ${modules}): ${e.message.split('\n')[0]}`);
    process.exit(3);
  }
  const { api } = await renderer.ready;
  let failed = 0;
  for (const job of jobs) {
    try {
      // A label that selects code page 1252 (^CI27, the record layouts' label files) is in ISO-8859-1:
      // the renderer knows only UTF-8 (^CI28), so the label is handed over as such, as the printer would
      // read it. Every other label is UTF-8 already.
      const bytes = fs.readFileSync(job.file);
      const zpl = bytes.includes('^CI27') ? bytes.toString('latin1').split('^CI27').join('^CI28')
                                          : bytes.toString('utf8');
      const dpmm = dpmmOf(job.dpi);
      const { width, height } = sizeMm(zpl, dpmm);
      const png = await api.zplToBase64Async(zpl, width, height, dpmm);
      const out = path.join(path.dirname(job.file), path.parse(job.file).name + '.png');
      fs.writeFileSync(out, Buffer.from(png, 'base64'));
      console.log(out);
    } catch (e) {
      ++failed;
      console.error(`zpl-to-png: ${job.file}: ${e && e.message ? e.message : e}`);
    }
  }
  // The renderer keeps its WebAssembly runtime alive; leave without waiting for it.
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.error('zpl-to-png: ' + (e && e.message ? e.message : e));
  process.exit(1);
});
