// SPDX-License-Identifier: MIT
// Runs a WASI command module under node's built-in WASI, the way a shell runs
// a program (wasi_run.sh starts it): node wasi_run.mjs MODULE.wasm [ARGUMENT...].  Standard
// input, output and error are this process's own, and the module's exit
// status becomes this one's.  The global process, not node:process: its
// namespace would read process.stdin, which makes standard input non-blocking,
// and a read would then find no input instead of waiting for it.
import { readFile } from "node:fs/promises";
import { WASI } from "node:wasi";

const [modulePath, ...programArguments] = process.argv.slice(2);
const wasi = new WASI({
    version: "preview1",
    args: [modulePath, ...programArguments],
    env: process.env,
    returnOnExit: true,
});
const module = await WebAssembly.compile(await readFile(modulePath));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
process.exit(wasi.start(instance));
