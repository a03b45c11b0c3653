'use strict';
// The remoting packet layer around the independent AMF3 codec (amf3-ts), shared by the peer
// scripts: version 3 packets, AMF0 message bodies whose 0x11 values are AMF3, one set of AMF3
// reference tables per body, length fields read but not trusted.

const { Stream, AMF3 } = require('amf3-ts');
const { Serializer } = require('amf3-ts/dist/core/serializer');
const { Deserializer } = require('amf3-ts/dist/core/deserializer');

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
    default: throw new Error(`unsupported AMF0 marker ${marker} in a body`);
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

module.exports = { u16, u32, utf, readAmf0, decodePacket, encodeReply, encodeRequest };
