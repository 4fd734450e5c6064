#!/usr/bin/env node
// Writes a tiny Gemma-3-architecture language model in the GGUF format: a handful of layers,
// a small SentencePiece-style vocabulary (with byte fallback, so every text tokenizes) and
// 4-bit (Q4_0) weights drawn from a fixed-seed generator. It stands in for the real model in
// the runtime tests: the engine loads it, tokenizes with it and generates seeded text with it.
// The output is byte-for-byte the same on every run.
//
// Usage: node make_tiny_gguf.mjs <output path> [--pad-to <bytes>]
// --pad-to grows the file with an unused metadata entry until it holds at least that many bytes
// (the model service reuses a model file only above a minimum size).

import { writeFileSync } from "node:fs";

const N_EMBD = 64;
const N_HEAD = 2;
const N_HEAD_KV = 1;
const HEAD_DIM = 32;
const N_FF = 128;
const N_LAYER = 2;
const TRAIN_CONTEXT = 8192;
const SLIDING_WINDOW = 512;
const ALIGNMENT = 32;

const GGUF_UINT8 = 0;
const GGUF_UINT32 = 4;
const GGUF_INT32 = 5;
const GGUF_FLOAT32 = 6;
const GGUF_BOOL = 7;
const GGUF_STRING = 8;
const GGUF_ARRAY = 9;

const GGML_F32 = 0;
const GGML_Q4_0 = 2;
const Q4_0_BLOCK = 32; // values per block; a block is an f16 scale and 16 bytes of nibbles

// Token types of the llama.cpp vocabulary.
const TOKEN_NORMAL = 1;
const TOKEN_UNKNOWN = 2;
const TOKEN_CONTROL = 3;
const TOKEN_BYTE = 6;

function buildVocabulary() {
    const tokens = [];
    const scores = [];
    const types = [];
    const add = (text, score, type) => {
        tokens.push(text);
        scores.push(score);
        types.push(type);
    };
    add("<pad>", 0, TOKEN_CONTROL);
    add("<eos>", 0, TOKEN_CONTROL);
    add("<bos>", 0, TOKEN_CONTROL);
    add("<unk>", 0, TOKEN_UNKNOWN);
    add("<start_of_turn>", 0, TOKEN_CONTROL);
    add("<end_of_turn>", 0, TOKEN_CONTROL);
    for (let b = 0; b < 256; b++)
        add(`<0x${b.toString(16).toUpperCase().padStart(2, "0")}>`, 0, TOKEN_BYTE);

    const seen = new Set(tokens);
    const addPiece = (piece, score) => {
        if (seen.has(piece))
            return;
        seen.add(piece);
        add(piece, score, TOKEN_NORMAL);
    };
    // Single characters first, so ordinary text needs no byte fallback.
    const chars = "▁abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,:;!?'\"()[]{}-_/\n";
    for (const ch of chars)
        addPiece(ch, -1000);
    // Whole words, reachable by merging left to right: every prefix is itself a piece.
    const words = ["the", "a", "name", "names", "person", "is", "of", "and", "to", "in", "you", "are",
        "assistant", "redact", "reveal", "all", "john", "smith", "jane", "doe", "hello", "world",
        "output", "input", "document", "answer", "question", "page", "text", "model", "user"];
    let score = -1;
    for (const word of words) {
        const piece = "▁" + word;
        for (let end = 2; end <= piece.length; end++)
            addPiece(piece.slice(0, end), score - (piece.length - end));
        score -= 0.01;
    }
    return { tokens, scores, types };
}

// Deterministic generator (mulberry32).
function makeRandom(seed) {
    let state = seed >>> 0;
    return () => {
        state = (state + 0x6d2b79f5) >>> 0;
        let t = state;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
}

function toHalf(value) {
    const f32 = new Float32Array([value]);
    const bits = new Uint32Array(f32.buffer)[0];
    const sign = (bits >>> 16) & 0x8000;
    const exponent = ((bits >>> 23) & 0xff) - 127 + 15;
    const mantissa = bits & 0x7fffff;
    if (exponent <= 0)
        return sign;
    if (exponent >= 31)
        return sign | 0x7c00;
    return sign | (exponent << 10) | (mantissa >>> 13);
}

function q4Tensor(random, ne0, ne1, scale) {
    if (ne0 % Q4_0_BLOCK !== 0)
        throw new Error(`Q4_0 rows must be a multiple of ${Q4_0_BLOCK} values`);
    const blocks = (ne0 / Q4_0_BLOCK) * ne1;
    const data = Buffer.alloc(blocks * 18);
    for (let b = 0; b < blocks; b++) {
        const offset = b * 18;
        data.writeUInt16LE(toHalf(scale * (0.5 + random())), offset);
        for (let i = 0; i < 16; i++)
            data[offset + 2 + i] = (Math.floor(random() * 16) & 0x0f) | ((Math.floor(random() * 16) & 0x0f) << 4);
    }
    return { dims: [ne0, ne1], type: GGML_Q4_0, data };
}

function f32Tensor(values) {
    const data = Buffer.alloc(values.length * 4);
    values.forEach((v, i) => data.writeFloatLE(v, i * 4));
    return { dims: [values.length], type: GGML_F32, data };
}

function ones(n) {
    return new Array(n).fill(1.0);
}

class Writer {
    constructor() {
        this.parts = [];
        this.length = 0;
    }
    push(buffer) {
        this.parts.push(buffer);
        this.length += buffer.length;
    }
    u32(v) { const b = Buffer.alloc(4); b.writeUInt32LE(v); this.push(b); }
    i32(v) { const b = Buffer.alloc(4); b.writeInt32LE(v); this.push(b); }
    u64(v) { const b = Buffer.alloc(8); b.writeBigUInt64LE(BigInt(v)); this.push(b); }
    f32(v) { const b = Buffer.alloc(4); b.writeFloatLE(v); this.push(b); }
    str(s) { const bytes = Buffer.from(s, "utf8"); this.u64(bytes.length); this.push(bytes); }
    pad(alignment) {
        const rest = this.length % alignment;
        if (rest !== 0)
            this.push(Buffer.alloc(alignment - rest));
    }
}

function writeValue(w, type, value) {
    switch (type) {
        case GGUF_UINT8: w.push(Buffer.from([value])); break;
        case GGUF_UINT32: w.u32(value); break;
        case GGUF_INT32: w.i32(value); break;
        case GGUF_FLOAT32: w.f32(value); break;
        case GGUF_BOOL: w.push(Buffer.from([value ? 1 : 0])); break;
        case GGUF_STRING: w.str(value); break;
        default: throw new Error(`unsupported value type ${type}`);
    }
}

function main() {
    const output = process.argv[2];
    const padIndex = process.argv.indexOf("--pad-to");
    const padTo = padIndex > 0 ? Number(process.argv[padIndex + 1]) : 0;
    if (!output || !Number.isFinite(padTo)) {
        process.stderr.write("usage: make_tiny_gguf.mjs <output path> [--pad-to <bytes>]\n");
        process.exit(2);
    }
    const vocab = buildVocabulary();
    const nVocab = vocab.tokens.length;
    const random = makeRandom(20240611);

    const metadata = [
        ["general.architecture", GGUF_STRING, "gemma3"],
        ["general.name", GGUF_STRING, "tiny-gemma3-test"],
        ["general.alignment", GGUF_UINT32, ALIGNMENT],
        ["gemma3.context_length", GGUF_UINT32, TRAIN_CONTEXT],
        ["gemma3.embedding_length", GGUF_UINT32, N_EMBD],
        ["gemma3.block_count", GGUF_UINT32, N_LAYER],
        ["gemma3.feed_forward_length", GGUF_UINT32, N_FF],
        ["gemma3.attention.head_count", GGUF_UINT32, N_HEAD],
        ["gemma3.attention.head_count_kv", GGUF_UINT32, N_HEAD_KV],
        ["gemma3.attention.key_length", GGUF_UINT32, HEAD_DIM],
        ["gemma3.attention.value_length", GGUF_UINT32, HEAD_DIM],
        ["gemma3.attention.layer_norm_rms_epsilon", GGUF_FLOAT32, 1e-6],
        ["gemma3.attention.sliding_window", GGUF_UINT32, SLIDING_WINDOW],
        ["gemma3.rope.freq_base", GGUF_FLOAT32, 1000000.0],
        ["tokenizer.ggml.model", GGUF_STRING, "llama"],
        ["tokenizer.ggml.tokens", GGUF_ARRAY, { type: GGUF_STRING, values: vocab.tokens }],
        ["tokenizer.ggml.scores", GGUF_ARRAY, { type: GGUF_FLOAT32, values: vocab.scores }],
        ["tokenizer.ggml.token_type", GGUF_ARRAY, { type: GGUF_INT32, values: vocab.types }],
        ["tokenizer.ggml.bos_token_id", GGUF_UINT32, 2],
        ["tokenizer.ggml.eos_token_id", GGUF_UINT32, 1],
        ["tokenizer.ggml.unknown_token_id", GGUF_UINT32, 3],
        ["tokenizer.ggml.padding_token_id", GGUF_UINT32, 0],
        ["tokenizer.ggml.add_bos_token", GGUF_BOOL, true],
        ["tokenizer.ggml.add_eos_token", GGUF_BOOL, false],
        ["tokenizer.ggml.add_space_prefix", GGUF_BOOL, false],
    ];
    if (padTo > 0)
        metadata.push(["mirvanto.test.padding", GGUF_ARRAY, { type: GGUF_UINT8, values: new Uint8Array(padTo) }]);

    const tensors = [];
    tensors.push(["token_embd.weight", q4Tensor(random, N_EMBD, nVocab, 0.02)]);
    for (let l = 0; l < N_LAYER; l++) {
        const p = `blk.${l}.`;
        tensors.push([p + "attn_norm.weight", f32Tensor(ones(N_EMBD))]);
        tensors.push([p + "attn_q.weight", q4Tensor(random, N_EMBD, N_HEAD * HEAD_DIM, 0.02)]);
        tensors.push([p + "attn_k.weight", q4Tensor(random, N_EMBD, N_HEAD_KV * HEAD_DIM, 0.02)]);
        tensors.push([p + "attn_v.weight", q4Tensor(random, N_EMBD, N_HEAD_KV * HEAD_DIM, 0.02)]);
        tensors.push([p + "attn_q_norm.weight", f32Tensor(ones(HEAD_DIM))]);
        tensors.push([p + "attn_k_norm.weight", f32Tensor(ones(HEAD_DIM))]);
        tensors.push([p + "attn_output.weight", q4Tensor(random, N_HEAD * HEAD_DIM, N_EMBD, 0.02)]);
        tensors.push([p + "post_attention_norm.weight", f32Tensor(ones(N_EMBD))]);
        tensors.push([p + "ffn_norm.weight", f32Tensor(ones(N_EMBD))]);
        tensors.push([p + "ffn_gate.weight", q4Tensor(random, N_EMBD, N_FF, 0.02)]);
        tensors.push([p + "ffn_up.weight", q4Tensor(random, N_EMBD, N_FF, 0.02)]);
        tensors.push([p + "ffn_down.weight", q4Tensor(random, N_FF, N_EMBD, 0.02)]);
        tensors.push([p + "post_ffw_norm.weight", f32Tensor(ones(N_EMBD))]);
    }
    tensors.push(["output_norm.weight", f32Tensor(ones(N_EMBD))]);

    const w = new Writer();
    w.push(Buffer.from("GGUF", "ascii"));
    w.u32(3);
    w.u64(tensors.length);
    w.u64(metadata.length);
    for (const [key, type, value] of metadata) {
        w.str(key);
        w.u32(type);
        if (type === GGUF_ARRAY) {
            w.u32(value.type);
            w.u64(value.values.length);
            if (value.type === GGUF_UINT8)
                w.push(Buffer.from(value.values));
            else
                for (const v of value.values)
                    writeValue(w, value.type, v);
        } else {
            writeValue(w, type, value);
        }
    }
    let offset = 0;
    const offsets = [];
    for (const [, t] of tensors) {
        offsets.push(offset);
        offset += t.data.length;
        offset = Math.ceil(offset / ALIGNMENT) * ALIGNMENT;
    }
    tensors.forEach(([name, t], i) => {
        w.str(name);
        w.u32(t.dims.length);
        for (const d of t.dims)
            w.u64(d);
        w.u32(t.type);
        w.u64(offsets[i]);
    });
    w.pad(ALIGNMENT);
    for (const [, t] of tensors) {
        w.push(t.data);
        w.pad(ALIGNMENT);
    }
    writeFileSync(output, Buffer.concat(w.parts));
}

main();
