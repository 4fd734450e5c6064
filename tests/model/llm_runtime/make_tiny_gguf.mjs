#!/usr/bin/env node
// Writes a tiny Gemma-3-architecture language model in the GGUF format: a handful of layers,
// a small SentencePiece-style vocabulary (with byte fallback, so every text tokenizes) and
// 4-bit (Q4_0) weights drawn from a fixed-seed generator. It stands in for the real model in
// the runtime tests: the engine loads it, tokenizes with it and generates seeded text with it.
// The output is byte-for-byte the same on every run.
//
// Usage: node make_tiny_gguf.mjs <output path> [--pad-to <bytes>] [--real-size]
//        [--layers N] [--embedding N] [--heads N] [--kv-heads N] [--head-size N]
//        [--feed-forward N] [--vocabulary N] [--words-from <file>]...
// --pad-to grows the file with an unused metadata entry until it holds at least that many bytes
// (the model service reuses a model file only above a minimum size).
// --real-size takes the real model's dimensions and vocabulary size (26 layers, embedding 1,152,
// 4 heads, 1 KV head, head size 256, feed-forward 6,912, 262,144 tokens), still with random
// weights: the engine then spends what it spends on the real model, which the thread
// benchmark measures. The file is about 600 MB; the other options change one size each.
// A vocabulary larger than the tiny one's is filled with pieces of a real tokenizer's kind, so
// ordinary text takes about as many tokens as the real model's tokenizer gives it: short pieces
// of letters, the whole words of the --words-from files (a real vocabulary of 262,144 tokens
// holds every common English word whole: give it the texts the benchmark sends), then pieces no
// text reaches.

import { closeSync, openSync, readFileSync, writeSync } from "node:fs";

const TINY = { layers: 2, embedding: 64, heads: 2, kvHeads: 1, headSize: 32, feedForward: 128, vocabulary: 0 };
const REAL = { layers: 26, embedding: 1152, heads: 4, kvHeads: 1, headSize: 256, feedForward: 6912, vocabulary: 262144 };
const SIZE_OPTIONS = {
    "--layers": "layers",
    "--embedding": "embedding",
    "--heads": "heads",
    "--kv-heads": "kvHeads",
    "--head-size": "headSize",
    "--feed-forward": "feedForward",
    "--vocabulary": "vocabulary",
};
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

function buildVocabulary(size, extraWords) {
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
    if (size > tokens.length)
        growVocabulary(size, extraWords, tokens, addPiece);
    return { tokens, scores, types };
}

// Pieces of a real tokenizer's kind: letters in lower case, capitalised and in capitals, with
// and without the word-start mark, up to three; the whole words of `words`, as written, in lower
// case and capitalised, each with every prefix so the tokenizer can merge up to it; then
// four-letter pieces of the commonest letters. Digits stay single, as Gemma's tokenizer splits
// numbers into digits. Longer pieces score higher, so the tokenizer merges as far as the
// vocabulary lets it. What is left is filled with pieces of private-use characters, which no
// prompt contains.
function growVocabulary(size, words, tokens, addPiece) {
    const lower = "abcdefghijklmnopqrstuvwxyz";
    const upper = lower.toUpperCase();
    const common = "etaoinshrdlcumwf";
    const add = (piece) => {
        if (tokens.length < size)
            addPiece(piece, -10 + [...piece].length);
    };
    // Every string of `length` characters, the first from `first`, the others from `rest`.
    const strings = (first, rest, length) => {
        let out = [...first];
        for (let i = 1; i < length; i++)
            out = out.flatMap((head) => [...rest].map((ch) => head + ch));
        return out;
    };
    for (let length = 1; length <= 3; length++)
        for (const mark of ["", "\u2581"])
            for (const [first, rest] of [[lower, lower], [upper, lower], [upper, upper]])
                strings(first, rest, length).forEach((piece) => add(mark + piece));
    for (const ch of ".,:;!?'\"()[]{}-_/@#$%&*+=<>")
        add("\u2581" + ch);
    for (const word of words) {
        const forms = new Set([word, word.toLowerCase(), word[0].toUpperCase() + word.slice(1).toLowerCase()]);
        for (const form of forms)
            for (const mark of ["\u2581", ""])
                for (let end = 2; end <= form.length; end++)
                    add(mark + form.slice(0, end));
    }
    for (const mark of ["\u2581", ""])
        strings(common, common, 4).forEach((piece) => add(mark + piece));
    for (let n = 0; tokens.length < size; n++)
        add(String.fromCodePoint(0xf0000 + Math.floor(n / 4096), 0xe000 + (n % 4096)));
}

// The words of two letters or more in the files, each once, in the order they first appear.
function wordsOf(files) {
    const words = new Set();
    for (const file of files)
        for (const word of readFileSync(file, "utf8").match(/[A-Za-z]{2,}/g) ?? [])
            words.add(word);
    return [...words];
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

const halfScratch = new Float32Array(1);
const halfBits = new Uint32Array(halfScratch.buffer);

function toHalf(value) {
    halfScratch[0] = value;
    const bits = halfBits[0];
    const sign = (bits >>> 16) & 0x8000;
    const exponent = ((bits >>> 23) & 0xff) - 127 + 15;
    const mantissa = bits & 0x7fffff;
    if (exponent <= 0)
        return sign;
    if (exponent >= 31)
        return sign | 0x7c00;
    return sign | (exponent << 10) | (mantissa >>> 13);
}

// A tensor's weights are drawn when it is written, in file order, so a model of the real size
// never has to be held in memory whole.
function q4Tensor(random, ne0, ne1, scale) {
    if (ne0 % Q4_0_BLOCK !== 0)
        throw new Error(`Q4_0 rows must be a multiple of ${Q4_0_BLOCK} values`);
    const blocks = (ne0 / Q4_0_BLOCK) * ne1;
    const data = () => {
        const bytes = Buffer.alloc(blocks * 18);
        for (let b = 0; b < blocks; b++) {
            const offset = b * 18;
            bytes.writeUInt16LE(toHalf(scale * (0.5 + random())), offset);
            for (let i = 0; i < 16; i++)
                bytes[offset + 2 + i] = (Math.floor(random() * 16) & 0x0f) | ((Math.floor(random() * 16) & 0x0f) << 4);
        }
        return bytes;
    };
    return { dims: [ne0, ne1], type: GGML_Q4_0, length: blocks * 18, data };
}

function f32Tensor(values) {
    const data = () => {
        const bytes = Buffer.alloc(values.length * 4);
        values.forEach((v, i) => bytes.writeFloatLE(v, i * 4));
        return bytes;
    };
    return { dims: [values.length], type: GGML_F32, length: values.length * 4, data };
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

function parseArguments(argv) {
    const usage = "usage: make_tiny_gguf.mjs <output path> [--pad-to <bytes>] [--real-size] [--words-from <file>] "
        + Object.keys(SIZE_OPTIONS).map((o) => `[${o} N]`).join(" ") + "\n";
    const options = { output: argv[0], padTo: 0, size: { ...TINY }, wordFiles: [] };
    for (let i = 1; i < argv.length; i++) {
        const name = argv[i];
        if (name === "--real-size") {
            options.size = { ...REAL };
            continue;
        }
        if (name === "--words-from" && i + 1 < argv.length) {
            options.wordFiles.push(argv[++i]);
            continue;
        }
        const value = Number(argv[++i]);
        if (!Number.isInteger(value) || value < 0 || (name !== "--pad-to" && !(name in SIZE_OPTIONS)))
            return { usage };
        if (name === "--pad-to")
            options.padTo = value;
        else
            options.size[SIZE_OPTIONS[name]] = value;
    }
    return options.output ? options : { usage };
}

function main() {
    const options = parseArguments(process.argv.slice(2));
    if (options.usage) {
        process.stderr.write(options.usage);
        process.exit(2);
    }
    const { output, padTo } = options;
    const { layers: N_LAYER, embedding: N_EMBD, heads: N_HEAD, kvHeads: N_HEAD_KV, headSize: HEAD_DIM,
        feedForward: N_FF } = options.size;
    const vocab = buildVocabulary(options.size.vocabulary, wordsOf(options.wordFiles));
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
        offset += t.length;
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
    const file = openSync(output, "w");
    try {
        writeSync(file, Buffer.concat(w.parts));
        let written = w.length;
        for (const [, t] of tensors) {
            writeSync(file, t.data());
            written += t.length;
            const rest = written % ALIGNMENT;
            if (rest !== 0) {
                writeSync(file, Buffer.alloc(ALIGNMENT - rest));
                written += ALIGNMENT - rest;
            }
        }
    } finally {
        closeSync(file);
    }
}

main();
