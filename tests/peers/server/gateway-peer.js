#!/usr/bin/env node
// Calls the server's remoting gateway with request packets encoded by an independent AMF3 codec
// (amf3-ts), and prints what that codec reads from the reply.
//
//   node gateway-peer.js call <gateway-url> <target> <json-arguments>
//       POSTs a version 3 packet with one message (target, response "/1") whose body is a strict
//       array of 0x11 + AMF3 arguments; prints {"status", "messages": [{"target", "response",
//       "body"}]} as JSON.
//   node gateway-peer.js raw <gateway-url> <hex>
//       POSTs the bytes as they are and prints {"status", "text"}.
'use strict';

const http = require('http');
const { Stream, AMF3 } = require('amf3-ts');
const { Serializer } = require('amf3-ts/dist/core/serializer');
const { Deserializer } = require('amf3-ts/dist/core/deserializer');

function fail(message) {
    process.stderr.write(`gateway-peer: ${message}\n`);
    process.exit(2);
}

function u16(n) { return [(n >> 8) & 0xff, n & 0xff]; }
function u32(n) { return [(n >>> 24) & 0xff, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff]; }
function utf(s) {
    const b = Array.from(new TextEncoder().encode(s));
    return u16(b.length).concat(b);
}

function encodeRequest(target, args) {
    // One body, one set of reference tables for all its AMF3 values.
    const stream = new Stream();
    const serializer = new Serializer({ stream, mapping: AMF3.mapping });
    stream.writeUnsignedByte(0x0a);
    for (const b of u32(args.length)) stream.writeUnsignedByte(b);
    for (const arg of args) {
        stream.writeUnsignedByte(0x11);
        serializer.serialize(arg);
    }
    const body = stream.data;
    return [].concat(u16(3), u16(0), u16(1), utf(target), utf('/1'), u32(body.length), body);
}

function readAmf0(stream, amf3) {
    const marker = stream.readUnsignedByte();
    switch (marker) {
    case 0x00: return stream.readDouble();
    case 0x01: return stream.readUnsignedByte() !== 0;
    case 0x02: return stream.readUTF();
    case 0x05: return null;
    case 0x06: return undefined;
    case 0x11: return amf3.deserialize();
    default: fail(`unsupported AMF0 marker ${marker} in a reply body`);
    }
}

function decodeReply(bytes) {
    const stream = new Stream(Array.from(bytes));
    const version = stream.readUnsignedShort();
    const headerCount = stream.readUnsignedShort();
    if (headerCount !== 0) fail('the reply has headers');
    const count = stream.readUnsignedShort();
    const messages = [];
    for (let i = 0; i < count; i++) {
        const target = stream.readUTF();
        const response = stream.readUTF();
        stream.readUnsignedInt();
        const amf3 = new Deserializer({ stream, mapping: AMF3.mapping });
        messages.push({ target, response, body: readAmf0(stream, amf3) });
    }
    return { version, messages };
}

function post(url, bytes, done) {
    const req = http.request(url, {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-amf', 'Content-Length': bytes.length },
    }, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => done(res.statusCode, Buffer.concat(chunks)));
    });
    req.on('error', (e) => fail(e.message));
    req.end(bytes);
}

const [mode, url, a, b] = process.argv.slice(2);
if (mode === 'call' && url && a && b !== undefined) {
    post(url, Buffer.from(encodeRequest(a, JSON.parse(b))), (status, body) => {
        const out = status === 200 ? decodeReply(body) : { messages: [] };
        out.status = status;
        process.stdout.write(JSON.stringify(out, (k, v) => (v === undefined ? '(undefined)' : v)));
    });
} else if (mode === 'raw' && url && a !== undefined) {
    post(url, Buffer.from(a, 'hex'), (status, body) => {
        process.stdout.write(JSON.stringify({ status, text: body.toString('latin1') }));
    });
} else {
    fail('usage: gateway-peer.js call <url> <target> <json-args> | raw <url> <hex>');
}
