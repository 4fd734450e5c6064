// Child process of Mirvanto's on-device language-model runtime.
//
// Protocol: one JSON object per line on stdin (requests) and on stdout (replies); nothing else is
// ever written to stdout. Engine logs and our own diagnostics go to stderr.
//
// Requests carry a numeric "id" and an "op":
//   {"id":1,"op":"load","path":"/…/model","contextSize":4096,"gpu":"auto"|false,"threads":0}
//   {"id":2,"op":"chat","contextSize":256,"maxOutputTokens":128,"topK":1,"temperature":0,
//    "seed":1,"systemInstruction":"…"|null,"message":"…","threads":2}
//   ("threads" of a load is the most any chat may use; a chat's own, when given, is its count)
//   {"id":3,"op":"cancel","target":2}
//   {"id":4,"op":"shutdown"}
//   {"id":5,"op":"check","path":"/…/model"}   (the header check of "load", without loading)
// Replies: {"id":N,"ok":true,…} or {"id":N,"ok":false,"error":"…","code":"…"}.
//   Codes that judge the model file itself: "format" (the header check) and "load" (the engine
//   refused the weights); "memory", "engine" and the others say nothing about the file.
//   load  -> {"gpu":false|"cuda"|…,"architecture":"gemma3","trainContextSize":N}
//   chat  -> {"text":"…","promptTokens":N,"outputTokens":N,"threads":N,"stopReason":"…"}
//            ("threads": the engine threads the last step of the answer ran on)
//   check -> {} (or the "format" / "missing" failure)
//
// "load", "chat" and "check" run one at a time in arrival order; "cancel" and "shutdown" act at once.
// One loaded model serves every context size: a context is created per size on first use and
// kept. Every chat starts from an empty sequence, so no history carries over between requests.

import { createInterface } from "node:readline";
import { open, stat } from "node:fs/promises";
import { checkGguf, GgufFormatError } from "./gguf_check.mjs";

// Anything the engine or a library prints through console.* must not reach stdout.
for (const name of ["log", "info", "debug", "warn"])
    console[name] = (...args) => console.error(...args);

const GGUF_MAGIC = "GGUF";
const LITERT_LM_MAGIC = "LITERTLM";
const LOG_LINES_KEPT = 20;

const recentLog = [];
function log(line) {
    const text = String(line).replace(/\s+$/, "");
    if (text.length === 0)
        return;
    recentLog.push(text);
    if (recentLog.length > LOG_LINES_KEPT)
        recentLog.shift();
    process.stderr.write(text + "\n");
}

function reply(object) {
    process.stdout.write(JSON.stringify(object) + "\n");
}

class RequestError extends Error {
    constructor(code, message) {
        super(message);
        this.code = code;
    }
}

let engine = null; // { llama, model, chatWrapper, contexts: Map<size, {context, sequence}>, threads }
let nodeLlamaCpp = null;
const running = new Map(); // id -> AbortController

async function library() {
    if (nodeLlamaCpp == null)
        nodeLlamaCpp = await import("node-llama-cpp");
    return nodeLlamaCpp;
}

async function checkModelFile(path) {
    let info;
    try {
        info = await stat(path);
    } catch {
        throw new RequestError("missing", "The model file does not exist.");
    }
    if (!info.isFile())
        throw new RequestError("missing", "The model path is not a file.");
    const handle = await open(path, "r");
    try {
        const head = Buffer.alloc(LITERT_LM_MAGIC.length);
        const { bytesRead } = await handle.read(head, 0, head.length, 0);
        const text = head.subarray(0, bytesRead).toString("latin1");
        if (text.startsWith(LITERT_LM_MAGIC))
            throw new RequestError("format",
                "The model file is a LiteRT-LM container; this engine needs the model in the GGUF format.");
        if (!text.startsWith(GGUF_MAGIC))
            throw new RequestError("format", "The model file is not in the GGUF format.");
    } finally {
        await handle.close();
    }
    try {
        await checkGguf(path);
    } catch (error) {
        if (error instanceof GgufFormatError)
            throw new RequestError("format", error.message);
        throw error;
    }
}

// A GPU build whose device is missing still loads and then runs on the CPU with more memory,
// so a GPU build is kept only when it reports a device.
async function startLlama(gpu, threads) {
    const { getLlama, LlamaLogLevel } = await library();
    const options = {
        build: "never",
        skipDownload: true,
        progressLogs: false,
        logLevel: LlamaLogLevel.warn,
        logger: (level, message) => log(`[llama.cpp ${level}] ${message}`),
        maxThreads: threads > 0 ? threads : undefined,
    };
    if (gpu !== false) {
        try {
            const llama = await getLlama({ ...options, gpu: "auto" });
            if (llama.gpu === false)
                return llama;
            const devices = await llama.getGpuDeviceNames();
            if (devices.length > 0)
                return llama;
            log(`GPU build "${llama.gpu}" found no device; using the CPU build`);
            await llama.dispose();
        } catch (error) {
            log(`GPU build unusable (${error?.message ?? error}); using the CPU build`);
        }
    }
    return getLlama({ ...options, gpu: false });
}

async function disposeEngine() {
    if (engine == null)
        return;
    const old = engine;
    engine = null;
    for (const { context } of old.contexts.values())
        await context.dispose().catch(() => {});
    await old.model.dispose().catch(() => {});
    await old.llama.dispose().catch(() => {});
}

async function handleLoad(request) {
    const path = String(request.path ?? "");
    const contextSize = Number(request.contextSize ?? 4096);
    const threads = Math.max(0, Math.floor(Number(request.threads ?? 0)));
    if (!Number.isInteger(contextSize) || contextSize <= 0)
        throw new RequestError("invalid", "contextSize must be a positive integer.");
    await checkModelFile(path);
    await disposeEngine();

    const llama = await startLlama(request.gpu === false ? false : "auto", threads);
    let model;
    const logStart = recentLog.length;
    try {
        model = await llama.loadModel({ modelPath: path, gpuLayers: llama.gpu === false ? 0 : "auto" });
    } catch (error) {
        await llama.dispose().catch(() => {});
        const reasons = recentLog.slice(Math.min(logStart, recentLog.length)).join("; ");
        // "load" tells the application the file itself is unusable; a lack of memory does not.
        const { InsufficientMemoryError } = await library();
        throw new RequestError(error instanceof InsufficientMemoryError ? "memory" : "load",
            `The model could not be loaded: ${error?.message ?? error}` + (reasons ? ` (${reasons})` : ""));
    }
    const { GemmaChatWrapper, resolveChatWrapper } = await library();
    const architecture = model.fileInfo?.metadata?.general?.architecture ?? "";
    // The Gemma wrapper folds a system instruction into the user's turn, as Gemma's own
    // template does; its system text reaches the model because we hand it the full history.
    const chatWrapper = architecture.startsWith("gemma")
        ? new GemmaChatWrapper()
        : resolveChatWrapper(model);
    engine = { llama, model, chatWrapper, contexts: new Map(), threads };
    await sequenceFor(contextSize);
    log(`Model loaded: architecture ${architecture || "unknown"}, gpu ${llama.gpu}, context ${contextSize}`);
    return { gpu: llama.gpu, architecture, trainContextSize: model.trainContextSize };
}

// One context (with its one sequence) per context size, made on first use and kept.
async function sequenceFor(size) {
    let entry = engine.contexts.get(size);
    if (entry == null) {
        // A chat may have lowered the thread limit; the context is made for the most it may use.
        if (engine.threads > 0)
            engine.llama.maxThreads = engine.threads;
        const context = await engine.model.createContext({
            contextSize: size,
            sequences: 1,
            threads: engine.threads > 0 ? engine.threads : undefined,
        });
        entry = { context, sequence: context.getSequence() };
        engine.contexts.set(size, entry);
    }
    return entry.sequence;
}

async function handleChat(request, signal) {
    if (engine == null)
        throw new RequestError("not_loaded", "No model is loaded.");
    const { LlamaChat } = await library();
    const contextSize = Number(request.contextSize ?? 4096);
    if (!Number.isInteger(contextSize) || contextSize <= 0)
        throw new RequestError("invalid", "contextSize must be a positive integer.");
    const maxOutputTokens = Math.max(1, Math.floor(Number(request.maxOutputTokens ?? 512)));
    const system = typeof request.systemInstruction === "string" && request.systemInstruction.length > 0
        ? request.systemInstruction
        : null;
    const history = [];
    if (system != null)
        history.push({ type: "system", text: system });
    history.push({ type: "user", text: String(request.message ?? "") });
    history.push({ type: "model", response: [] });

    // The engine does not refuse a prompt longer than its context: it shifts the context and
    // silently drops the user's message. Count the tokens here and refuse instead.
    const { contextText } = engine.chatWrapper.generateContextState({ chatHistory: history });
    const promptTokens = contextText.tokenize(engine.model.tokenizer).length;
    if (promptTokens >= contextSize)
        throw new RequestError("too_long",
            `The prompt needs ${promptTokens} tokens but the context holds ${contextSize}.`);

    const sequence = await sequenceFor(contextSize);
    await sequence.clearHistory();
    // The context was made for the most threads it may use; this answer runs on the count asked
    // for now (the engine's threads wait for each other, so a count above the free cores slows
    // every step down).
    const threads = Math.floor(Number(request.threads ?? 0));
    if (threads > 0)
        engine.llama.maxThreads = threads;
    const chat = new LlamaChat({ contextSequence: sequence, chatWrapper: engine.chatWrapper });
    try {
        let outputTokens = 0;
        const result = await chat.generateResponse(history, {
            // Never let generation run past the context end (that would shift the prompt out).
            maxTokens: Math.min(maxOutputTokens, contextSize - promptTokens),
            topK: Math.max(1, Math.floor(Number(request.topK ?? 40))),
            temperature: Math.max(0, Number(request.temperature ?? 0)),
            seed: Math.floor(Number(request.seed ?? 1)),
            signal,
            onToken: (tokens) => { outputTokens += tokens.length; },
        });
        const threadsUsed = sequence.context.currentThreads;
        const stopReason = result.metadata.stopReason;
        log(`Chat: ${promptTokens} prompt tokens, ${outputTokens} output tokens, ${threadsUsed} threads (${stopReason})`);
        return { text: result.response, promptTokens, outputTokens, threads: threadsUsed, stopReason };
    } finally {
        chat.dispose({ disposeSequence: false });
    }
}

let queue = Promise.resolve();

function enqueue(request, handler) {
    const controller = new AbortController();
    running.set(request.id, controller);
    queue = queue.then(async () => {
        try {
            if (controller.signal.aborted)
                throw new RequestError("cancelled", "The request was cancelled.");
            const result = await handler(request, controller.signal);
            reply({ id: request.id, ok: true, ...result });
        } catch (error) {
            const cancelled = controller.signal.aborted;
            reply({
                id: request.id,
                ok: false,
                code: cancelled ? "cancelled" : (error?.code ?? "engine"),
                error: cancelled ? "The request was cancelled." : String(error?.message ?? error),
            });
        } finally {
            running.delete(request.id);
        }
    });
}

async function shutdown(id, { cancelRunning }) {
    if (cancelRunning) {
        for (const controller of running.values())
            controller.abort();
    }
    await queue.catch(() => {});
    await disposeEngine().catch(() => {});
    if (id != null)
        reply({ id, ok: true });
    process.exit(0);
}

function handleLine(line) {
    if (line.trim().length === 0)
        return;
    let request;
    try {
        request = JSON.parse(line);
    } catch {
        log("Ignoring a request line that is not JSON");
        return;
    }
    const id = request?.id;
    switch (request?.op) {
        case "load":
            enqueue(request, handleLoad);
            break;
        case "chat":
            enqueue(request, handleChat);
            break;
        case "check":
            enqueue(request, async (r) => {
                await checkModelFile(String(r.path ?? ""));
                return {};
            });
            break;
        case "cancel": {
            running.get(request.target)?.abort();
            reply({ id, ok: true });
            break;
        }
        case "shutdown":
            void shutdown(id, { cancelRunning: true });
            break;
        default:
            reply({ id, ok: false, code: "invalid", error: `Unknown operation "${request?.op}".` });
    }
}

process.on("unhandledRejection", (error) => {
    log(`Unhandled failure: ${error?.stack ?? error}`);
    process.exit(1);
});

log(`Language-model child started (Node.js ${process.versions.node})`);
const input = createInterface({ input: process.stdin, crlfDelay: Infinity });
input.on("line", handleLine);
// The parent closed our input: finish what was asked, then leave.
input.on("close", () => void shutdown(null, { cancelRunning: false }));
