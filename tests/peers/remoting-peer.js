#!/usr/bin/env node
// The remoting packet layer around an independent AMF3 codec (amf3-ts), used to check ours.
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
const { Stream, AMF3 } = require('amf3-ts');
const { Serializer } = require('amf3-ts/dist/core/serializer');
const { Deserializer } = require('amf3-ts/dist/core/deserializer');

function fail(message) {
    process.stderr.write(`remoting-peer: ${message}\n`);
    process.exit(2);
}

// One AMF0 value of a message body; AMF3 values (0x11) share the body's AMF3 tables.
function readAmf0(stream, amf3) {
    const marker = stream.readUnsignedByte();
    switch (marker) {
    case 0x00: return stream.readDouble();
    case 0x01: return stream.readUnsignedByte() !== 0;
    case 0x02: return stream.readUTF();
    case 0x05: return null;
    case 0x06: return undefined;
    case 0x0a: {
        const count = stream.readUnsignedInt();
        const out = [];
        for (let i = 0; i < count; i++) out.push(readAmf0(stream, amf3));
        return out;
    }
    case 0x11: return amf3.deserialize();
    default: fail(`unsupported AMF0 marker ${marker} in a body`);
    }
}

function decodePacket(bytes) {
    const stream = new Stream(Array.from(bytes));
    const version = stream.readUnsignedShort();
    const headerCount = stream.readUnsignedShort();
    const headers = [];
    for (let i = 0; i < headerCount; i++) {
        const name = stream.readUTF();
        const mustUnderstand = stream.readUnsignedByte() !== 0;
        stream.readUnsignedInt();  // length: not trusted
        const amf3 = new Deserializer({ stream, mapping: AMF3.mapping });
        headers.push({ name, mustUnderstand, value: readAmf0(stream, amf3) });
    }
    const messageCount = stream.readUnsignedShort();
    const messages = [];
    for (let i = 0; i < messageCount; i++) {
        const target = stream.readUTF();
        const response = stream.readUTF();
        stream.readUnsignedInt();
        const amf3 = new Deserializer({ stream, mapping: AMF3.mapping });
        messages.push({ target, response, body: readAmf0(stream, amf3) });
    }
    return { version, headers, messages };
}

function u16(n) { return [(n >> 8) & 0xff, n & 0xff]; }
function u32(n) { return [(n >>> 24) & 0xff, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff]; }
function utf(s) {
    const b = Array.from(new TextEncoder().encode(s));
    return u16(b.length).concat(b);
}

function encodeReply(responseUri, value) {
    const body = [0x11].concat(new Serializer({ stream: new Stream(), mapping: AMF3.mapping })
        .serialize(value));
    return [].concat(u16(3), u16(0), u16(1), utf(responseUri + '/onResult'), utf('null'),
        u32(body.length), body);
}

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
