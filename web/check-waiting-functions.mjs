// SPDX-License-Identifier: MIT
// Fails unless the functions that the list names are exactly the ones on the
// stack whenever fd_read is called: those Asyncify must make able to unwind
// while the page waits for a typed line.  It runs the module, its names kept,
// on inputs that stop in every part of reading a score, one byte per read so
// that every read of a character may be the one that waits.  Then it writes
// them to ONLY-LIST, comma-separated, as this module's name section spells
// them, for wasm-opt's asyncify-onlylist.
//   node check-waiting-functions.mjs MODULE.wasm LIST.txt ONLY-LIST
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { WASI } from "node:wasi";
import { readAtMost } from "../tests/support/short_read.mjs";

// White space, a sign, decimal, octal, hexadecimal, 08, letters, a number
// cut off by the end of input, and input that ends at once.
const INPUTS = ["+0x1F -010\n\n 7\n", "08\n1\n", "abc\n", "-", "12", ""];

// A function as the list names it, whichever toolchain named it in the module:
// older demanglers write "> >" where newer ones write ">>", and an older
// wasm-ld exports a command's _start through a wrapper of its own,
// "_start.command_export", which is on the stack with the _start it calls.
function asListed(name) {
    return name.replace(/\.command_export$/, "").replace(/> (?=>)/g, ">");
}

const [modulePath, listPath, onlyListPath] = process.argv.slice(2);
const listed = new Set(
    readFileSync(listPath, "utf8")
        .split("\n")
        .filter((line) => line !== "" && !line.startsWith("#"))
        .map(asListed),
);
const module = await WebAssembly.compile(readFileSync(modulePath));
const folder = mkdtempSync(path.join(tmpdir(), "fragmark-waiting-"));
Error.stackTraceLimit = Infinity;

// The names of the module's functions that are on the stack here.
function functionsOnTheStack() {
    const saved = Error.prepareStackTrace;
    Error.prepareStackTrace = (_, callSites) => callSites;
    const callSites = new Error().stack;
    Error.prepareStackTrace = saved;
    return callSites.filter((site) => String(site.getFileName()).startsWith("wasm:")).map((site) => site.getFunctionName());
}

const onTheStack = new Set();
try {
    for (const [index, input] of INPUTS.entries()) {
        const inputPath = path.join(folder, `input-${index}`);
        writeFileSync(inputPath, input);
        const stdin = openSync(inputPath, "r");
        const stdout = openSync(path.join(folder, "output"), "w");
        const wasi = new WASI({ version: "preview1", args: ["fragmark"], stdin, stdout, returnOnExit: true });
        const calls = { ...wasi.wasiImport };
        const imports = { wasi_snapshot_preview1: calls };
        const realRead = calls.fd_read;
        let instance;
        // One byte in all for each read.
        calls.fd_read = (descriptor, iovecs, count, readAddress) => {
            for (const name of functionsOnTheStack()) onTheStack.add(name);
            return readAtMost(realRead, instance.exports.memory, 1, descriptor, iovecs, count, readAddress);
        };
        instance = await WebAssembly.instantiate(module, imports);
        wasi.start(instance);
        closeSync(stdin);
        closeSync(stdout);
    }
} finally {
    rmSync(folder, { recursive: true, force: true });
}

const unlisted = [...onTheStack].filter((name) => !listed.has(asListed(name)));
const onTheStackAsListed = new Set([...onTheStack].map(asListed));
const neverWaiting = [...listed].filter((name) => !onTheStackAsListed.has(name));
if (unlisted.length > 0 || neverWaiting.length > 0) {
    const lines = (names) => names.map((name) => `    ${name}\n`).join("");
    console.error(
        `${listPath} must name exactly the functions on the stack while fd_read waits.\n` +
            (unlisted.length > 0 ? `On the stack, and not listed:\n${lines(unlisted)}` : "") +
            (neverWaiting.length > 0 ? `Listed, and never on the stack:\n${lines(neverWaiting)}` : ""),
    );
    process.exit(1);
}
writeFileSync(onlyListPath, [...onTheStack].join(","));
