// SPDX-License-Identifier: MIT
// The page as fragmark's console: a text window of 80 by 25 with tab stops
// every 8 columns, which echoes and edits the typed line and hands it to the
// program's standard input when Enter is pressed, as a terminal does.
import { Terminal } from "./xterm.mjs";
import { createLineEditor } from "./line_editor.js";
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
const lines = []; // typed lines not read yet; an empty one is end of input
let wakeReader = () => {};
let ended = false;

const lineEditor = createLineEditor({
    write: (text) => terminal.write(text),
    deliver(text) {
        lines.push(encoder.encode(text));
        wakeReader();
    },
});

terminal.onData((data) => {
    if (!ended) lineEditor.type(data);
});

const standardStreams = {
    write(bytes) {
        terminal.write(bytes);
        lineEditor.outputWritten(bytes);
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
