#!/usr/bin/env node
// Checks our remoting packets with an independent AMF3 codec (amf3-ts; packet layer in packet.js).
//
//   node remoting-peer.js decode <packet-file>
//       prints {"version", "messages": [{"target", "response", "body"}]} as JSON, where a body
//       that is a strict array of 0x11 + AMF3 values is printed as the list of those values.
//   node remoting-peer.js encode <response-uri> <json> [shared]
//       writes to stdout, as hex, a reply packet whose one message has target
//       <response-uri> + "/onResult", response "null" and body 0x11 + AMF3(<json>). With "shared",
//       the body is [v, v] holding the same object twice, so the second is an object reference.
'use strict';

const fs = require('fs');
const { decodePacket, encodeReply } = require('./packet');

function fail(message) {
    process.stderr.write(`remoting-peer: ${message}\n`);
    process.exit(2);
}
process.on('uncaughtException', (e) => fail(e.message));

const [mode, a, b, c] = process.argv.slice(2);
if (mode === 'decode') {
    if (!a) fail('decode needs a packet file');
    const packet = decodePacket(fs.readFileSync(a));
    process.stdout.write(JSON.stringify(packet, (k, v) => (v === undefined ? '(undefined)' : v)));
} else if (mode === 'encode') {
    if (!a || b === undefined) fail('encode needs a response URI and a JSON value');
    let value = JSON.parse(b);
    if (c === 'shared') value = [value, value];
    process.stdout.write(Buffer.from(encodeReply(a, value)).toString('hex'));
} else {
    fail('usage: remoting-peer.js decode <file> | encode <uri> <json> [shared]');
}
