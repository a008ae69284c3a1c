// SPDX-License-Identifier: MIT
// The typed line's editing and echo, as Linux's terminal line discipline does
// them for a terminal set up by `stty sane`, so that the page's console looks
// and reads the way a player's terminal does.
//
//   const editor = createLineEditor({ write, deliver });
//   editor.type(data);          // what the terminal's keyboard gave, any length
//   editor.outputWritten(bytes); // what the program wrote, as the terminal got it
//
// write(text) echoes to the terminal. deliver(text) hands text over to
// standard input: a line with its "\n", the line so far at Ctrl-D, or "" at
// Ctrl-D on an empty line, which is end of input.
//
// The keys: printable text (a paste or inserted text is many characters at
// once); Tab; Backspace (DEL) and Ctrl-H, which the Backspace key of some
// terminals sends, erase a character; Ctrl-U erases the line; Ctrl-W erases a
// word; Enter and Ctrl-J end the line; Ctrl-D hands over the line without a
// line end. Escape sequences (cursor and function keys,
// Esc) and other control characters edit nothing and are not echoed.
//
// The echo is the bytes that the kernel writes to the terminal, and the
// columns are counted as the kernel counts them, over the program's output
// and the echo alike: one per character, tabs to the next multiple of 8, with
// no right margin. What the screen then shows, at the margin too, is the
// terminal's doing; it must move back over a wrapped row on a backspace, as
// tmux does and as xterm.js does with reverse wraparound, which the echo of an
// erase turns on.

const TAB_WIDTH = 8;
const REVERSE_WRAPAROUND = "\x1b[?45h";
const ERASE_CHARACTER = "\b \b";

const LINE_FEED = 0x0a;
const CARRIAGE_RETURN = 0x0d;
const TAB = 0x09;
const BACKSPACE = 0x08;

// Where the cursor is after `bytes`, by the kernel's count: control bytes
// other than these four and UTF-8 continuation bytes take no column.
function columnAfter(column, bytes) {
    for (const byte of bytes) {
        if (byte === LINE_FEED || byte === CARRIAGE_RETURN) {
            column = 0;
        } else if (byte === TAB) {
            column += TAB_WIDTH - (column % TAB_WIDTH);
        } else if (byte === BACKSPACE) {
            column = Math.max(column - 1, 0);
        } else if ((byte >= 0x20 && byte < 0x7f) || byte >= 0xc0) {
            column += 1;
        }
    }
    return column;
}

// Ctrl-W erases back over characters that are not part of a word, then over
// the word. The kernel tests a character's first byte with its Latin-1
// isalnum(), so every character beyond ASCII counts as a letter except those
// that start with 0xD7 (U+05C0 to U+05FF).
function isWordCharacter(character) {
    const codePoint = character.codePointAt(0);
    if (codePoint >= 0x80) return codePoint < 0x5c0 || codePoint > 0x5ff;
    return /^[0-9A-Za-z_]$/.test(character);
}

export function createLineEditor({ write, deliver }) {
    const encoder = new TextEncoder();
    let column = 0;
    let lineStartColumn = 0;
    let line = []; // the characters typed since the last line was handed over

    function echo(text) {
        column = columnAfter(column, encoder.encode(text));
        write(text);
    }

    function handOver(text) {
        line = [];
        deliver(text);
    }

    // Erasing a tab goes back to where it started: to the column after the
    // tab before it, or counted from where the line started.
    function tabErasure() {
        let width = 0;
        let afterTab = false;
        for (let index = line.length - 1; index >= 0; index--) {
            if (line[index] === "\t") {
                afterTab = true;
                break;
            }
            width += 1;
        }
        if (!afterTab) width += lineStartColumn;
        return "\b".repeat(Math.min(TAB_WIDTH - (width % TAB_WIDTH), column));
    }

    // One character at a time from the end, as far as `extent` goes: a
    // "character", a "word" or the whole "line".
    function erase(extent) {
        if (line.length === 0) return;
        // The mode goes with the echo, so a reset terminal still moves back.
        write(REVERSE_WRAPAROUND);
        let inWord = false;
        while (line.length > 0) {
            if (extent === "word") {
                const wordCharacter = isWordCharacter(line.at(-1));
                if (inWord && !wordCharacter) break;
                inWord ||= wordCharacter;
            }
            echo(line.pop() === "\t" ? tabErasure() : ERASE_CHARACTER);
            if (extent === "character") break;
        }
    }

    function receive(character) {
        switch (character) {
            case "\r":
            case "\n":
                echo("\r\n");
                handOver(`${line.join("")}\n`);
                break;
            case "\x7f":
            case "\b":
                erase("character");
                break;
            case "\x15":
                erase("line");
                break;
            case "\x17":
                erase("word");
                break;
            case "\x04":
                handOver(line.join(""));
                break;
            default:
                if (character !== "\t" && character < " ") return;
                if (line.length === 0) lineStartColumn = column;
                line.push(character);
                echo(character);
        }
    }

    return {
        type(data) {
            if (data.startsWith("\x1b")) return;
            for (const character of data) receive(character);
        },
        outputWritten(bytes) {
            column = columnAfter(column, bytes);
        },
    };
}
