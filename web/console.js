// SPDX-License-Identifier: MIT
// The page as fragmark's console: a text window of 80 by 25 with tab stops
// every 8 columns, which echoes and edits the typed line and hands it to the
// program's standard input when Enter is pressed, as a terminal does.
import { Terminal } from "./xterm.mjs";
import { runCommand } from "./wasi.js";

export const terminal = new Terminal({
    cols: 80,
    rows: 25,
    tabStopWidth: 8,
    convertEol: true,
    screenReaderMode: true,
});
terminal.open(document.getElementById("console"));
terminal.focus();

const encoder = new TextEncoder();
let line = []; // the characters of the line being typed
let lineStartColumn = 0;
const lines = []; // typed lines not read yet; an empty one is end of input
let wakeReader = () => {};
let ended = false;

function width(characters) {
    let column = lineStartColumn;
    for (const character of characters) {
        column = character === "\t" ? (Math.floor(column / 8) + 1) * 8 : column + 1;
    }
    return column - lineStartColumn;
}

function deliver(text) {
    lines.push(encoder.encode(text));
    line = [];
    wakeReader();
}

function type(character) {
    if (character === "\r" || character === "\n") {
        terminal.write("\r\n");
        deliver(`${line.join("")}\n`);
    } else if (character === "\x7f" || character === "\b") {
        if (line.length === 0) return;
        const before = width(line);
        line.pop();
        const erased = before - width(line);
        terminal.write("\b".repeat(erased) + " ".repeat(erased) + "\b".repeat(erased));
    } else if (character === "\x04") {
        // Ends input on an empty line; otherwise hands over the line so far.
        deliver(line.join(""));
    } else if (character >= " " || character === "\t") {
        if (line.length === 0) lineStartColumn = terminal.buffer.active.cursorX;
        line.push(character);
        terminal.write(character);
    }
}

terminal.onData((data) => {
    // Escape sequences come from cursor and function keys, which edit nothing here.
    if (ended || data.startsWith("\x1b")) return;
    for (const character of data) type(character);
});

const standardStreams = {
    write(bytes) {
        terminal.write(bytes);
    },
    read(size) {
        if (lines.length === 0) return undefined;
        const typed = lines[0];
        if (typed.length <= size) return lines.shift();
        lines[0] = typed.subarray(size);
        return typed.subarray(0, size);
    },
    whenTyped() {
        return new Promise((resolve) => {
            wakeReader = resolve;
        });
    },
};

async function run() {
    const response = await fetch("fragmark.wasm");
    const module = await WebAssembly.compile(await response.arrayBuffer());
    try {
        await runCommand(module, standardStreams);
    } finally {
        // As the first platform's window did: it stays, marked inactive.
        ended = true;
        terminal.options.disableStdin = true;
        document.title = "Inactive Fragmark";
    }
}

run();
