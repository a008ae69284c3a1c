// SPDX-License-Identifier: MIT
// Runs a WASI command module under node's built-in WASI, the way a shell runs
// a program (wasi_run.sh starts it): node wasi_run.mjs MODULE.wasm [ARGUMENT...].  Standard
// input, output and error are this process's own, and the module's exit
// status becomes this one's.  The global process, not node:process: its
// namespace would read process.stdin, which makes standard input non-blocking,
// and a read would then find no input instead of waiting for it.
//
// With FRAGMARK_READ_FAILS_AFTER set, standard input gives that many bytes and
// then every read of it fails with FRAGMARK_READ_FAILS_WITH (a Linux errno,
// EIO by default), as the preloaded failing read does for a native build.
import { readFile } from "node:fs/promises";
import { WASI } from "node:wasi";
import { readAtMost } from "./support/short_read.mjs";

const [modulePath, ...programArguments] = process.argv.slice(2);
const wasi = new WASI({
    version: "preview1",
    args: [modulePath, ...programArguments],
    env: process.env,
    returnOnExit: true,
});
const module = await WebAssembly.compile(await readFile(modulePath));
// Node 18 has no getImportObject(); wasiImport is in every version.
const imports = { wasi_snapshot_preview1: wasi.wasiImport };
let instance;
if (process.env.FRAGMARK_READ_FAILS_AFTER !== undefined) {
    imports.wasi_snapshot_preview1 = failingRead(
        imports.wasi_snapshot_preview1,
        Number(process.env.FRAGMARK_READ_FAILS_AFTER),
        Number(process.env.FRAGMARK_READ_FAILS_WITH ?? 5),
    );
}
instance = await WebAssembly.instantiate(module, imports);
process.exit(wasi.start(instance));

// WASI numbers its errors in an order of its own.
function wasiErrno(linuxErrno) {
    const wasiNumbers = { 1: 63, 5: 29 }; // EPERM, EIO
    if (!(linuxErrno in wasiNumbers)) throw new Error(`no WASI errno for ${linuxErrno}`);
    return wasiNumbers[linuxErrno];
}

// fd_read of standard input, cut short after `left` bytes.
function failingRead(calls, left, failure) {
    const standardInput = 0;
    const realRead = calls.fd_read;
    const fd_read = (descriptor, iovecs, count, readAddress) => {
        if (descriptor !== standardInput) return realRead(descriptor, iovecs, count, readAddress);
        if (left === 0) return wasiErrno(failure);
        const { memory } = instance.exports;
        const result = readAtMost(realRead, memory, left, descriptor, iovecs, count, readAddress);
        if (result === 0) left -= new DataView(memory.buffer).getUint32(readAddress, true);
        return result;
    };
    return { ...calls, fd_read };
}
