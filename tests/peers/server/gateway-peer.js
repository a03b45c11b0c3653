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
const { decodePacket, encodeRequest } = require('../packet');

function fail(message) {
    process.stderr.write(`gateway-peer: ${message}\n`);
    process.exit(2);
}
process.on('uncaughtException', (e) => fail(e.message));

function decodeReply(bytes) {
    const { version, headers, messages } = decodePacket(bytes);
    if (headers.length !== 0) fail('the reply has headers');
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
