// SPDX-License-Identifier: MIT
// The page as fragmark's console: a text window of 25 rows, 80 columns where
// the screen has room for them, with tab stops every 8 columns, which echoes
// and edits the typed line and hands it to the program's standard input when
// Enter is pressed, as a terminal does; at the end, a new run on request.
import { Terminal } from "./xterm.mjs";
import { runCommand } from "./wasi.js";
import { FONT_FAMILY, ROWS, availableSize, consoleSize, keepFitted, keepInSight, makeRoomForZoom } from "./fit.js";
import { createLineEditor } from "./line_editor.js";
import { attachTouchLine } from "./touch_line.js";
import { createAnswerName } from "./answer_name.js";
import { afterNextFrame, createTelling } from "./screen_reader.js";
// Fetched and compiled while the terminal loads and starts.
import { compiled } from "./program.js";

const nextTask = () => new Promise((resolve) => setTimeout(resolve));

const box = document.getElementById("console");
const field = document.getElementById("touch-line");
const playAgain = document.getElementById("play-again");
const titleBar = document.getElementById("title-bar");
const fieldLabel = document.querySelector("label[for=touch-line]");
const speech = document.getElementById("console-speech");
const touchScreen = matchMedia("(pointer: coarse)");

// Sized before it opens: resizing an open terminal rebuilds its screen
// reader's rows.
const stage = document.getElementById("stage");
makeRoomForZoom(stage);
const { columns, fontSize } = consoleSize(...availableSize(box));
export const terminal = new Terminal({
    cols: columns,
    rows: ROWS,
    fontSize,
    fontFamily: FONT_FAMILY,
    tabStopWidth: 8,
    convertEol: true,
    screenReaderMode: true,
});
// Kept once the terminal is open, and its box typed into is on the page.
let markOpened;
const opened = new Promise((resolve) => (markOpened = resolve));

const loaded = new Promise((resolve) => {
    if (document.readyState === "complete") resolve();
    else addEventListener("load", resolve, { once: true });
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// xterm.js draws its screen reader's rows a second after the page opens, 25
// empty rows filled at once: a flood of events for a screen reader, which
// Orca thins out, and the program's words with it.  They are hidden from
// screen readers until they are drawn, and then shown whole, which is one
// change.  The page tells a screen reader what the program writes
// (screen_reader.js): the terminal's own live region, which would tell it
// too, is kept silent.
let terminalRegion;
let markRowsShown;
const rowsShown = new Promise((resolve) => (markRowsShown = resolve));
function hideRowsUntilDrawn() {
    const accessibility = terminal.element.querySelector(".xterm-accessibility");
    accessibility.setAttribute("aria-hidden", "true");
    terminalRegion = accessibility.querySelector(".live-region");
    terminalRegion.removeAttribute("aria-live");
    terminalRegion.setAttribute("aria-hidden", "true");
    const rows = accessibility.querySelector(".xterm-accessibility-tree");
    const observer = new MutationObserver(() => {
        if (rows.firstElementChild?.textContent === "") return;
        observer.disconnect();
        accessibility.removeAttribute("aria-hidden");
        markRowsShown();
    });
    observer.observe(rows, { childList: true, characterData: true, subtree: true });
}
// A screen reader reports the page's loading once it has loaded, then what
// has the focus: the box, by the name that it has when the report is made,
// which on a busy machine is well after the load, the later the longer the
// page took to load.  The first words, and the box's question with them,
// come after that: at the earliest when the rows are drawn, a second after
// the page opened, and no sooner than five times as long as it took to load.
const LOAD_REPORT_TIMES = 5;
const screenReaderReady = Promise.all([rowsShown, loaded.then(() => sleep((LOAD_REPORT_TIMES - 1) * performance.now()))]);

const encoder = new TextEncoder();
const lines = []; // typed lines not read yet; an empty one is end of input
let wakeReader = () => {};
let ended = false; // typing ahead, before the program reads, is kept

// A new one for each run, on a clean console.
const newLineEditor = () =>
    createLineEditor({
        write: (text) => terminal.write(text),
        deliver(text) {
            lines.push(encoder.encode(text));
            wakeReader();
        },
    });
let lineEditor = newLineEditor();

// Closing the tab asks first while a run has been typed into: a terminal's
// word erase, Ctrl-W, closes a browser's tab.  Before the first key, and once
// the run has ended, nothing is lost, and nothing is asked.
const askFirst = (event) => event.preventDefault();
function askBeforeClosing(ask) {
    if (ask) addEventListener("beforeunload", askFirst);
    else removeEventListener("beforeunload", askFirst);
}

// The fields that a line is typed into are named for what it answers.
let answerName = createAnswerName();
let fieldsName;
function nameFields(name) {
    fieldsName = name;
    terminal.textarea?.setAttribute("aria-label", name);
    fieldLabel.textContent = name;
}
nameFields(answerName.name());

// What the program writes is told to a screen reader once it can take it
// (above); a field is named for the question once the question is told.
const told = createTelling({ terminal, region: speech, ready: screenReaderReady, rename: nameFields });
const decoder = new TextDecoder();

// Everything typed comes here: keys, inserted text, the touch field's changes.
function typeText(data) {
    if (ended) return;
    lineEditor.type(data);
    askBeforeClosing(true);
}

terminal.onData(typeText);

// Tab types a tab while the program waits, so the way out of the console is
// Escape, then Tab; once the program has ended, Tab leaves at once.
// Ctrl+Backspace and Alt+Backspace erase a word, as in a text field: in a
// browser's tab Ctrl-W never reaches the page.
const WORD_ERASE = "\x17";
let escaped = false;
terminal.attachCustomKeyEventHandler((event) => {
    if (event.type !== "keydown" || ["Shift", "Control", "Alt", "Meta"].includes(event.key)) return true;
    if (event.key === "Backspace" && (event.ctrlKey || event.altKey) && !event.metaKey) {
        event.preventDefault();
        typeText(WORD_ERASE);
        return false;
    }
    const leave = event.key === "Tab" && (ended || escaped);
    escaped = event.key === "Escape";
    return !leave;
});

const touchLine = attachTouchLine({
    form: document.getElementById("controls"),
    field,
    endButton: document.getElementById("end-input"),
    lettersButton: document.getElementById("letters"),
    type: typeText,
});

function focusInput() {
    if (touchScreen.matches) field.focus();
    else terminal.focus();
}

// While the program waits, a click beside the console must not take the
// keys typed next away from it.
document.addEventListener("mousedown", (event) => {
    if (ended || event.target.closest("a, button, input, label")) return;
    event.preventDefault();
    focusInput();
});

// The window's title, in the title bar and the browser's.
function showTitle(title) {
    document.title = title;
    titleBar.textContent = title;
    titleBar.classList.toggle("inactive", ended);
}

const standardStreams = {
    write(bytes) {
        terminal.write(bytes);
        lineEditor.outputWritten(bytes);
        answerName.outputWritten(bytes);
        told.tell(decoder.decode(bytes, { stream: true }));
    },
    read(size) {
        if (lines.length === 0) return undefined;
        const typed = lines[0];
        if (typed.length <= size) return lines.shift();
        lines[0] = typed.subarray(size);
        return typed.subarray(0, size);
    },
    whenTyped() {
        programWaits();
        told.name(answerName.waiting());
        return new Promise((resolve) => {
            wakeReader = resolve;
        });
    },
};

// A clean console for a new run: nothing on the screen, nothing typed ahead,
// nothing left for a screen reader to announce.
function clearConsole() {
    terminal.reset();
    told.clear();
    terminalRegion.textContent = "";
    lineEditor = newLineEditor();
    answerName = createAnswerName();
    nameFields(answerName.name());
    lines.length = 0;
    touchLine.clear();
}

const END_IN_WORDS = "Inactive Fragmark";

// Kept once the program first waits for a line, or has ended.
let programWaits;
const firstRead = new Promise((resolve) => (programWaits = resolve));

async function play() {
    const module = await compiled;
    for (;;) {
        ended = false;
        showTitle("Fragmark");
        try {
            await runCommand(module, standardStreams);
        } finally {
            // As the first platform's window did: it stays, marked inactive.
            ended = true;
            programWaits();
            askBeforeClosing(false);
            showTitle(END_IN_WORDS);
        }
        // The run's last words are told once Play again has the focus, and the
        // end in words with them: told before the move, they would be cut
        // short by what a screen reader says of Play again, and told apart,
        // Firefox may give a screen reader the end first.
        let focusMoved;
        told.holdUntil(new Promise((resolve) => (focusMoved = resolve)));
        told.tell(`\n${END_IN_WORDS}\n`);
        await opened;
        // A screen reader is told first of the box's last changes, the line
        // cleared at Enter among them: told of them after the move to Play
        // again, it would follow them back into the finished console.
        await afterNextFrame();
        touchLine.disable(true);
        playAgain.hidden = false;
        // Shown a frame before it takes the focus: Firefox tells a screen reader
        // of a move to a button that has just been shown only once it has told
        // of the button, after what came in between, the box leaving below.
        await afterNextFrame();
        // Once the screen shows the last line: the average and Play again in sight.
        await new Promise((resolve) => terminal.write("", resolve));
        playAgain.focus();
        playAgain.scrollIntoView({ block: "nearest" });
        // Nothing that takes no more typing stays focusable.  Disabled, not
        // removed, as the focus moves: a screen reader told that the box with
        // the focus had gone would move to Play again without a word.  Read-only by hand:
        // xterm.js's own option for it would redraw every screen reader row.
        terminal.textarea.disabled = true;
        terminal.textarea.readOnly = true;
        const clicked = new Promise((resolve) => playAgain.addEventListener("click", resolve, { once: true }));
        focusMoved();
        // Orca takes a move of the focus before the box's own events that came
        // first, the line cleared at Enter among them, and those would then
        // take it back to the box.  A frame after the move, which a screen
        // reader is then told of first, the box leaves the accessibility
        // tree, and what is left of its events goes with it.
        await afterNextFrame();
        terminal.textarea.setAttribute("aria-hidden", "true");
        await clicked;
        playAgain.hidden = true;
        terminal.textarea.removeAttribute("aria-hidden");
        terminal.textarea.disabled = false;
        terminal.textarea.readOnly = false;
        touchLine.disable(false);
        clearConsole();
        focusInput();
    }
}

// Once visited, the page plays without a network.  Registered once the page
// has loaded, so that the offline copy is made of the files that the browser
// then holds, not downloaded again.
loaded.then(() => navigator.serviceWorker?.register("service-worker.js"));

// The terminal's box typed into, with what it needs besides xterm.js's own.
function openTerminal() {
    terminal.open(box);
    keepFitted(terminal, box, stage);
    keepInSight(terminal, field);
    hideRowsUntilDrawn();
    nameFields(fieldsName);
    // While its screen reader support is on, xterm.js drops text inserted
    // without a key press: an emoji or symbol picker, a handwriting or voice
    // keyboard, a suggestion tapped.
    let keyDown = false;
    terminal.textarea.addEventListener("keydown", () => (keyDown = true), true);
    terminal.textarea.addEventListener("keyup", () => (keyDown = false), true);
    terminal.textarea.addEventListener("input", (event) => {
        if (event.inputType === "insertText" && event.data && !event.isComposing && !keyDown) {
            typeText(event.data);
        }
    });
    // On a touch screen the field is where typing goes, even when the console is tapped.
    terminal.textarea.addEventListener("focus", () => {
        if (touchScreen.matches && !ended) field.focus();
    });
    markOpened();
}

// The program starts before the terminal opens, which then draws what the
// program has written at once: written to an open terminal, it would wait
// for a parse and a frame more.  A program still being fetched or compiled
// does not hold the terminal back.
play();
if (await Promise.race([compiled.then(() => true, () => false), nextTask().then(() => false)])) {
    await firstRead;
    await new Promise((resolve) => terminal.write("", resolve));
}
openTerminal();
// What is typed before the program reads is kept for it.
focusInput();
