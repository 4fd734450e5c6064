// Structural check of a GGUF file before the engine sees it. The engine trusts the header's
// counts: a damaged header can make it allocate without bound or abort the whole process on an
// assertion. This reads the header with every count and length checked against the file's size
// and checks that each tensor's data lies inside the file.

import { open } from "node:fs/promises";

const VALUE_SIZES = new Map([
    [0, 1], [1, 1], // uint8, int8
    [2, 2], [3, 2], // uint16, int16
    [4, 4], [5, 4], [6, 4], // uint32, int32, float32
    [7, 1], // bool
    [10, 8], [11, 8], [12, 8], // uint64, int64, float64
]);
const STRING = 8;
const ARRAY = 9;
const MAX_DIMS = 4;
const DEFAULT_ALIGNMENT = 32;
const CHUNK = 1 << 20;

// Bytes per block and values per block of the tensor types whose layout we are sure of; a
// tensor of any other type is left to the engine.
const TYPE_LAYOUT = new Map([
    [0, [4, 1]], [1, [2, 1]], [30, [2, 1]], // f32, f16, bf16
    [2, [18, 32]], [3, [20, 32]], [6, [22, 32]], [7, [24, 32]], [8, [34, 32]], // q4_0 q4_1 q5_0 q5_1 q8_0
    [10, [84, 256]], [11, [110, 256]], [12, [144, 256]], [13, [176, 256]], [14, [210, 256]], // k-quants
    [24, [1, 1]], [25, [2, 1]], [26, [4, 1]], [27, [8, 1]], [28, [8, 1]], // i8 i16 i32 i64 f64
]);

export class GgufFormatError extends Error {}

class Reader {
    constructor(handle, size) {
        this.handle = handle;
        this.size = size;
        this.position = 0;
        this.buffer = Buffer.alloc(0);
        this.bufferStart = 0;
    }

    remaining() {
        return this.size - this.position;
    }

    async ensure(length) {
        if (length > this.remaining())
            throw new GgufFormatError("The model file is truncated or damaged: it ends inside its header.");
        const end = this.position + length;
        if (this.position >= this.bufferStart && end <= this.bufferStart + this.buffer.length)
            return;
        const want = Math.max(length, CHUNK);
        const chunk = Buffer.alloc(Math.min(want, this.size - this.position));
        const { bytesRead } = await this.handle.read(chunk, 0, chunk.length, this.position);
        if (bytesRead < length)
            throw new GgufFormatError("The model file is truncated or damaged: its header could not be read.");
        this.buffer = chunk.subarray(0, bytesRead);
        this.bufferStart = this.position;
    }

    async bytes(length) {
        await this.ensure(length);
        const offset = this.position - this.bufferStart;
        this.position += length;
        return this.buffer.subarray(offset, offset + length);
    }

    async u32() {
        return (await this.bytes(4)).readUInt32LE(0);
    }

    async u64() {
        const value = (await this.bytes(8)).readBigUInt64LE(0);
        return value > BigInt(Number.MAX_SAFE_INTEGER) ? Number.MAX_SAFE_INTEGER : Number(value);
    }

    async skip(length) {
        if (length > this.remaining())
            throw new GgufFormatError("The model file is truncated or damaged: it ends inside its header.");
        this.position += length;
    }

    async string() {
        const length = await this.u64();
        if (length > this.remaining())
            throw new GgufFormatError("The model file is truncated or damaged: its header holds a text longer than the file.");
        return (await this.bytes(length)).toString("utf8");
    }
}

async function readValue(reader, type, depth) {
    if (VALUE_SIZES.has(type)) {
        const bytes = await reader.bytes(VALUE_SIZES.get(type));
        if (type === 4)
            return bytes.readUInt32LE(0);
        return undefined;
    }
    if (type === STRING)
        return reader.string();
    if (type === ARRAY) {
        if (depth > 2)
            throw new GgufFormatError("The model file's header nests arrays too deeply.");
        const elementType = await reader.u32();
        const count = await reader.u64();
        if (VALUE_SIZES.has(elementType)) {
            const total = count * VALUE_SIZES.get(elementType);
            if (!Number.isSafeInteger(total) || total > reader.remaining())
                throw new GgufFormatError("The model file is truncated or damaged: its header holds an array longer than the file.");
            await reader.skip(total);
            return undefined;
        }
        if (elementType !== STRING && elementType !== ARRAY)
            throw new GgufFormatError(`The model file's header holds an array of unknown type ${elementType}.`);
        // Every string or array element takes at least 8 bytes.
        if (count * 8 > reader.remaining())
            throw new GgufFormatError("The model file is truncated or damaged: its header holds an array longer than the file.");
        for (let i = 0; i < count; i++) {
            if (elementType === STRING) {
                const length = await reader.u64();
                await reader.skip(length);
            } else {
                await readValue(reader, ARRAY, depth + 1);
            }
        }
        return undefined;
    }
    throw new GgufFormatError(`The model file's header holds a value of unknown type ${type}.`);
}

/**
 * Checks the GGUF file at `path`. Resolves with { version, tensorCount, architecture } or
 * rejects with a GgufFormatError whose message is fit to show.
 */
export async function checkGguf(path) {
    const handle = await open(path, "r");
    try {
        const { size } = await handle.stat();
        const reader = new Reader(handle, size);
        const magic = (await reader.bytes(4)).toString("latin1");
        if (magic !== "GGUF")
            throw new GgufFormatError("The model file is not in the GGUF format.");
        const version = await reader.u32();
        if (version !== 2 && version !== 3)
            throw new GgufFormatError(`The model file uses GGUF version ${version}, which this engine cannot read.`);
        const tensorCount = await reader.u64();
        const kvCount = await reader.u64();
        // A metadata entry takes at least 13 bytes, a tensor entry at least 28.
        if (kvCount * 13 + tensorCount * 28 > reader.remaining())
            throw new GgufFormatError("The model file is truncated or damaged: its header announces more entries than the file holds.");

        let alignment = DEFAULT_ALIGNMENT;
        let architecture = "";
        for (let i = 0; i < kvCount; i++) {
            const key = await reader.string();
            const type = await reader.u32();
            const value = await readValue(reader, type, 0);
            if (key === "general.alignment" && type === 4)
                alignment = value;
            if (key === "general.architecture" && type === STRING)
                architecture = value;
        }
        if (!(alignment > 0 && (alignment & (alignment - 1)) === 0))
            throw new GgufFormatError("The model file's header gives an invalid data alignment.");

        const tensors = [];
        for (let i = 0; i < tensorCount; i++) {
            const name = await reader.string();
            const dims = await reader.u32();
            if (dims < 1 || dims > MAX_DIMS)
                throw new GgufFormatError(`The model file's tensor "${name}" has ${dims} dimensions.`);
            let elements = 1;
            for (let d = 0; d < dims; d++) {
                elements *= await reader.u64();
                if (!Number.isSafeInteger(elements))
                    throw new GgufFormatError(`The model file's tensor "${name}" is impossibly large.`);
            }
            const type = await reader.u32();
            const offset = await reader.u64();
            tensors.push({ name, elements, type, offset });
        }
        const dataStart = Math.ceil(reader.position / alignment) * alignment;
        const dataLength = size - dataStart;
        for (const tensor of tensors) {
            if (tensor.offset % alignment !== 0)
                throw new GgufFormatError(`The model file's tensor "${tensor.name}" is not aligned.`);
            const layout = TYPE_LAYOUT.get(tensor.type);
            const bytes = layout == null ? 0 : Math.ceil(tensor.elements / layout[1]) * layout[0];
            if (tensor.offset + bytes > dataLength)
                throw new GgufFormatError(
                    `The model file is truncated or damaged: the data of tensor "${tensor.name}" lies past its end.`);
        }
        return { version, tensorCount, architecture };
    } finally {
        await handle.close();
    }
}
