// SPDX-License-Identifier: MIT
// The site's line editor against the screens of a Linux terminal: each row's
// keys go through the editor after the program's prompt, its echo into a
// headless xterm.js of 80x25, and the screen, the cursor and what standard
// input reads must be the terminal's.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import path from "node:path";
import { test } from "node:test";

const packages = createRequire(path.join(process.env.FRAGMARK_WEB_PACKAGES, "package.json"));
const { Terminal } = packages("@xterm/headless");
// The site's own file, imported as the module that the page loads it as:
// Node.js 18 would read a .js file outside a package of "type": "module" as
// CommonJS.
const lineEditorSource = await readFile(path.join(process.env.FRAGMARK_SITE, "line_editor.js"));
const { createLineEditor } = await import(`data:text/javascript;base64,${lineEditorSource.toString("base64")}`);

// What xterm.js gives for each key.
const ENTER = "\r";
const BACKSPACE = "\x7f";
const TAB = "\t";
const CTRL_D = "\x04";
const CTRL_H = "\b";
const CTRL_J = "\n";
const CTRL_U = "\x15";
const CTRL_W = "\x17";
const UP = "\x1b[A";

const PROMPT = "first : \n";
const DIGITS = "1234567890";
const EIGHTY = DIGITS.repeat(8);
const SEVENTY_NINE = EIGHTY.slice(0, 79);

// [name, what the program wrote before, the keys, the screen's rows from the
// top (the rest blank, blanks at row ends not shown), the cursor as
// [column, row], what each read of standard input gives]
const ROWS = [
    ["a score and Enter", PROMPT, ["10", ENTER], ["first :", "10"], [0, 2], ["10\n"]],
    ["Ctrl-U erases the line", PROMPT, ["1", CTRL_U, "2", ENTER], ["first :", "2"], [0, 2], ["2\n"]],
    ["Ctrl-U erases a tab", PROMPT, ["12", TAB, "3", CTRL_U], ["first :"], [0, 1], []],
    ["Ctrl-U back over a wrapped row", PROMPT, [EIGHTY, "12345", CTRL_U], ["first :"], [0, 1], []],
    ["Ctrl-W erases a word", PROMPT, ["1 2", CTRL_W, "3", ENTER], ["first :", "1 3"], [0, 2], ["1 3\n"]],
    ["Ctrl-W stops at a sign", PROMPT, ["10 -5 ", CTRL_W], ["first :", "10 -"], [4, 1], []],
    ["Ctrl-W over blanks alone", PROMPT, ["   ", CTRL_W, "4", ENTER], ["first :", "4"], [0, 2], ["4\n"]],
    ["Ctrl-W takes _ and letters as a word", PROMPT, ["a-b_c", CTRL_W], ["first :", "a-"], [2, 1], []],
    ["Ctrl-W takes é as a letter", PROMPT, ["1 é2", CTRL_W], ["first :", "1"], [2, 1], []],
    // Linux tests the first byte of a character, and Hebrew's is not a letter in Latin-1.
    ["Ctrl-W takes Hebrew letters for blanks", PROMPT, ["1 אב", CTRL_W], ["first :"], [0, 1], []],
    ["Ctrl-W stops at a Hebrew letter", PROMPT, ["1 א2", CTRL_W], ["first :", "1 א"], [3, 1], []],
    ["Backspace at the right margin", PROMPT, [EIGHTY, BACKSPACE], ["first :", SEVENTY_NINE], [79, 1], []],
    ["two Backspaces back over a wrapped row", PROMPT, [EIGHTY, "1", BACKSPACE, BACKSPACE],
        ["first :", SEVENTY_NINE], [79, 1], []],
    ["Enter after going back over a wrapped row", PROMPT, [EIGHTY, "1", BACKSPACE, BACKSPACE, ENTER],
        ["first :", SEVENTY_NINE], [0, 2], [`${SEVENTY_NINE}\n`]],
    ["Backspace shows its erase", PROMPT, ["12", BACKSPACE, ENTER], ["first :", "1"], [0, 2], ["1\n"]],
    ["Backspace over nothing", PROMPT, [BACKSPACE, "1", ENTER], ["first :", "1"], [0, 2], ["1\n"]],
    ["Backspace over é", PROMPT, ["é", BACKSPACE, "1", ENTER], ["first :", "1"], [0, 2], ["1\n"]],
    ["é typed", PROMPT, ["é1", ENTER], ["first :", "é1"], [0, 2], ["é1\n"]],
    ["Ctrl-H and Ctrl-J", PROMPT, ["12", CTRL_H, "3", CTRL_J], ["first :", "13"], [0, 2], ["13\n"]],
    ["Tab between scores", PROMPT, ["10", TAB, "20", TAB, "30", ENTER],
        ["first :", "10      20      30"], [0, 2], ["10\t20\t30\n"]],
    ["Backspace erases a tab's width", PROMPT, ["12", TAB, BACKSPACE, "3", ENTER],
        ["first :", "123"], [0, 2], ["123\n"]],
    ["a tab erased after a tab", PROMPT, [TAB, "1", TAB, BACKSPACE], ["first :", "        1"], [9, 1], []],
    ["a tab erased on a line that starts after a prompt", "ab", ["1", TAB, BACKSPACE], ["ab1"], [3, 0], []],
    ["a tab erased after a line feed counts from column 0", "abc\n", ["12", TAB, BACKSPACE], ["abc", "12"], [2, 1], []],
    ["a tab at the start of a line after a line feed, erased", "abc\n", [TAB, BACKSPACE, "1"], ["abc", "1"], [1, 1], []],
    ["Backspace gives back the column of what it erased", "ab", ["x", BACKSPACE, "1", TAB, BACKSPACE],
        ["ab1"], [3, 0], []],
    // The line erased, and typed again from where it started.
    ["a tab after a partial erase lands on the next stop", "abc",
        ["12345", BACKSPACE, TAB, CTRL_U, "1", TAB, BACKSPACE, "9"], ["abc19"], [5, 0], []],
    ["tabs past the margin", PROMPT, [TAB.repeat(10), "1", ENTER],
        ["first :", `${" ".repeat(79)}1`], [0, 2], [`${TAB.repeat(10)}1\n`]],
    ["tabs erased past the margin", PROMPT, [TAB.repeat(10), BACKSPACE, BACKSPACE, "1"],
        ["first :", `${" ".repeat(63)}1`], [64, 1], []],
    ["a long line", PROMPT, [DIGITS.repeat(10), ENTER],
        ["first :", EIGHTY, DIGITS.repeat(2)], [0, 3], [`${DIGITS.repeat(10)}\n`]],
    ["an arrow key is dropped", PROMPT, ["1", UP, "2", ENTER], ["first :", "12"], [0, 2], ["12\n"]],
    ["a paste", PROMPT, ["10 20 30", ENTER], ["first :", "10 20 30"], [0, 2], ["10 20 30\n"]],
    ["a paste of two lines", PROMPT, ["10\r20\r"], ["first :", "10", "20"], [0, 3], ["10\n", "20\n"]],
    ["blank lines", PROMPT, [ENTER, ENTER, "7", ENTER], ["first :", "", "", "7"], [0, 4], ["\n", "\n", "7\n"]],
    ["Ctrl-D on an empty line", PROMPT, [CTRL_D], ["first :"], [0, 1], [""]],
    ["Ctrl-D twice", PROMPT, [CTRL_D, CTRL_D], ["first :"], [0, 1], ["", ""]],
    ["Ctrl-D mid-line", PROMPT, ["5", CTRL_D, "6", ENTER], ["first :", "56"], [0, 2], ["5", "6\n"]],
    ["Ctrl-D twice after a score", PROMPT, ["12", CTRL_D, CTRL_D], ["first :", "12"], [2, 1], ["12", ""]],
    ["nothing to erase after Ctrl-D", PROMPT, ["12", CTRL_D, BACKSPACE, CTRL_U, CTRL_W],
        ["first :", "12"], [2, 1], ["12"]],
];

function screenOf(terminal) {
    const buffer = terminal.buffer.active;
    return {
        rows: Array.from(
            { length: terminal.rows },
            // A blank written at the end of a row looks like no blank.
            (_, row) => buffer.getLine(buffer.baseY + row).translateToString().trimEnd(),
        ),
        cursor: [buffer.cursorX, buffer.cursorY],
    };
}

for (const [name, output, keys, rows, cursor, reads] of ROWS) {
    test(name, async () => {
        // The headless terminal counts its buffer as a proposed API.
        const terminal = new Terminal({
            cols: 80,
            rows: 25,
            tabStopWidth: 8,
            convertEol: true,
            allowProposedApi: true,
        });
        const read = [];
        const editor = createLineEditor({
            write: (text) => terminal.write(text),
            deliver: (text) => read.push(text),
        });
        const written = new TextEncoder().encode(output);
        terminal.write(written);
        editor.outputWritten(written);
        for (const data of keys) editor.type(data);
        await new Promise((resolve) => terminal.write("", resolve));

        const expected = [...rows, ...Array(terminal.rows - rows.length).fill("")];
        assert.deepEqual(screenOf(terminal), { rows: expected, cursor }, "the screen");
        assert.deepEqual(read, reads, "what standard input reads");
        terminal.dispose();
    });
}
