// The lab's files and commands as the README gives them: each block follows a marker line
// "<!-- lab:NAME -->".
'use strict';

const fs = require('node:fs');

function readmeBlocks(file) {
  const text = fs.readFileSync(file, 'utf8');
  const blocks = {};
  for (const m of text.matchAll(/^<!-- lab:([a-z.]+) -->\n```[a-z]*\n([\s\S]*?)^```$/gm))
    blocks[m[1]] = m[2];
  for (const name of ['mosquitto.conf', 'acl', 'broker', 'service'])
    if (!blocks[name]) throw new Error(`the README has no lab block ${name}`);
  return blocks;
}

module.exports = { readmeBlocks };
