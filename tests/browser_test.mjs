// SPDX-License-Identifier: MIT
// The site as a player meets it: served as plain static files and played in
// headless Chromium, on the desktop and on touch screens of every size,
// offline and under its content security policy, the screen read back from
// the terminal's buffer. With the argument "firefox", the typical session is
// played in Firefox instead.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
    appendFileSync,
    cpSync,
    mkdirSync,
    mkdtempSync,
    readFileSync,
    readdirSync,
    rmSync,
    utimesSync,
    writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { ANSWER_MS, browserOrSkip, chromiumSwitches, startServer, throttle } from "./browsers.mjs";

const QUIET_MS = 300; // how long "nothing more comes" is watched
const END = 3; // a step that ends the run, after the three labels 0 to 2
const AHEAD = -1; // a step typed before the program starts, which starts after it

// Each browser: its command on PATH, the setting that names it instead, and
// how puppeteer starts it.
const BROWSERS = {
    chromium: { command: "chromium", setting: "FRAGMARK_CHROMIUM", launch: chromiumLaunch },
    firefox: { command: "firefox-esr", setting: "FRAGMARK_FIREFOX", launch: firefoxLaunch },
};

function chromiumLaunch(executablePath) {
    return { executablePath, headless: true, args: chromiumSwitches() };
}

// Puppeteer speaks WebDriver BiDi to Firefox, in a fresh profile of its own.
function firefoxLaunch(executablePath) {
    return { browser: "firefox", executablePath, headless: true };
}

const browserName = process.argv[2] ?? "chromium";
const { command, setting, launch } = BROWSERS[browserName];
const executable = browserOrSkip(command, setting);
const packages = createRequire(path.join(process.env.FRAGMARK_WEB_PACKAGES, "package.json"));
const puppeteer = packages("puppeteer-core");

// Written by hand, byte for byte: what the player sees for the scores 10, 20, 30;
// the build puts the version in its banner.
const TYPICAL_TRANSCRIPT = readFileSync(process.env.FRAGMARK_TYPICAL_SESSION, "latin1");
const TYPICAL_AVERAGE_LINE = "Your average kills per game (KPG) is: 20\n";
const LABELS = ["first : ", "second: ", "third : "];

function expandTabs(line) {
    let expanded = "";
    for (const character of line) {
        expanded += character === "\t" ? " ".repeat(8 - (expanded.length % 8)) : character;
    }
    return expanded;
}

// The rows of a finished run whose average is `average`, each typed line below
// the label at which it was typed (`echoes[label]`: a row, or the rows of a
// line that wraps), and the rows typed ahead of the program's start above
// them all, without blanks at the ends of rows.
function finalRows(average, echoes, ahead = []) {
    assert.equal(TYPICAL_TRANSCRIPT.split(TYPICAL_AVERAGE_LINE).length, 2);
    const text = TYPICAL_TRANSCRIPT.replace(
        TYPICAL_AVERAGE_LINE,
        `Your average kills per game (KPG) is: ${average}\n`,
    );
    const rows = [];
    for (const line of text.split("\n")) {
        rows.push(expandTabs(line).trimEnd());
        const label = LABELS.indexOf(line);
        if (label >= 0 && echoes[label] !== undefined) rows.push(...[echoes[label]].flat());
    }
    return [...ahead, ...rows];
}

// The program's first row.
const FIRST_ROW = expandTabs(TYPICAL_TRANSCRIPT.split("\n")[0]).trimEnd();

// The 25 rows that show the last of `rows`, once they have scrolled.
function lastScreen(rows) {
    return rows.length > 25 ? rows.slice(-25) : [...rows, ...Array(25 - rows.length).fill("")];
}

// The screen while the program waits at `label`, on the row below it; at the
// end; or, typed ahead, before the program has written anything.
function screenAt(rows, label) {
    if (label === END) return lastScreen(rows);
    if (label === AHEAD) return lastScreen([...rows.slice(0, rows.indexOf(FIRST_ROW)), ""]);
    return lastScreen([...rows.slice(0, rows.indexOf(LABELS[label].trimEnd()) + 1), ""]);
}

const KEYS = new Set(["Enter", "Backspace", "Tab"]);

// Lines longer than a read of the module (1,024 bytes), which wrap over 80
// columns: their rows are blank but for the scores.
const LINE_OF_1023 = `${" ".repeat(1018)}10 20`;
const ROWS_OF_1023 = [...Array(12).fill(""), `${" ".repeat(58)}10 20`];
const LINE_OF_1100 = `${" ".repeat(1022)}1234 20 30${" ".repeat(68)}`;
const ROWS_OF_1100 = [...Array(12).fill(""), `${" ".repeat(62)}1234 20 30`, ""];

// (name, average, echoes, steps, the rows typed ahead): each step is what the
// player types (key names or text), then the label at which the program must
// wait again, END, or AHEAD for what is typed before the program starts, which
// a terminal echoes where the cursor is then: at the top.
const SESSIONS = [
    ["one score per line", 20, ["10", "20", "30"], [
        [[], 0],
        [["10", "Enter"], 1],
        [["20", "Enter"], 2],
        [["30", "Enter"], END],
    ]],
    ["08 gives two scores", 3, ["08", undefined, "1"], [
        [[], 0],
        [["08", "Enter"], 2],
        [["1", "Enter"], END],
    ]],
    ["three scores on the first line", 20, ["10 20 30"], [
        [[], 0],
        [["10 20 30", "Enter"], END],
    ]],
    ["Backspace edits a score before Enter", 20, ["10", "20", "30"], [
        [[], 0],
        [["19", "Backspace", "0", "Enter"], 1],
        [["Backspace", "2", "5", "Backspace", "0", "Enter"], 2],
        [["3", "0", "Enter"], END],
    ]],
    ["text inserted without a key press", 20, ["10", "20", "30"], [
        [[], 0],
        [[{ inserted: "10" }, "Enter"], 1],
        [["2", { inserted: "0" }, "Enter"], 2],
        [[{ inserted: "30" }, "Enter"], END],
    ]],
    ["Ctrl-U erases the line", 20, ["10", "20", "30"], [
        [[], 0],
        [["1", "Control+U", "10", "Enter"], 1],
        [["20", "Enter"], 2],
        [["30", "Enter"], END],
    ]],
    ["Tab between scores", 20, ["10      20      30"], [
        [[], 0],
        [["10", "Tab", "20", "Tab", "30", "Enter"], END],
    ]],
    ["a line of 1,023 characters is read whole", 20, [ROWS_OF_1023, undefined, "30"], [
        [[], 0],
        [[LINE_OF_1023, "Enter"], 2],
        [["30", "Enter"], END],
    ]],
    ["a line of 1,100 characters is read to its end", 428, [ROWS_OF_1100], [
        [[], 0],
        [[LINE_OF_1100, "Enter"], END],
    ]],
    ["Ctrl-D at the first label ends input", 0, [], [
        [[], 0],
        [["Control+D"], END],
    ]],
    ["Ctrl-D at the second label ends input", 10, ["30"], [
        [[], 0],
        [["30", "Enter"], 1],
        [["Control+D"], END],
    ]],
    ["a line typed before the program starts is kept for it", 20, [undefined, "20", "30"], [
        [["10", "Enter"], AHEAD],
        [[], 1],
        [["20", "Enter"], 2],
        [["30", "Enter"], END],
    ], ["10"]],
    ["every score typed before the program starts reaches it", 20, [], [
        [["10", "Enter", "20", "Enter", "30", "Enter"], AHEAD],
        [[], END],
    ], ["10", "20", "30"]],
];

let server;
let browser;
let siteUrl;

// Stops a server for good: nothing answers on its port any more.
async function stopServer(stopped) {
    if (stopped.exitCode !== null || stopped.signalCode !== null) return;
    const exited = new Promise((resolve) => stopped.once("exit", resolve));
    stopped.kill();
    await exited;
}

before(async () => {
    ({ child: server, url: siteUrl } = await startServer(process.env.FRAGMARK_SITE));
    browser = await puppeteer.launch(launch(executable));
});

after(async () => {
    await browser?.close();
    if (server) await stopServer(server);
});

const DESKTOP = { width: 1280, height: 800 };

// A page of the site, with everything that goes wrong on it gathered in
// `problems`: errors and warnings, failed requests, and breaches of its
// content security policy; and the addresses it asked for in `requests`.
// With `holdProgram`, the program's module arrives only at startProgram(), so
// that what is typed first is typed before the program has written anything.
async function openPage({ viewport = DESKTOP, context = browser, url = siteUrl, beforeLoading, holdProgram = false } = {}) {
    const page = await context.newPage();
    if (browserName === "chromium") await throttle(page);
    await page.setViewport(viewport);
    const problems = [];
    const requests = [];
    page.on("request", (request) => requests.push(request.url()));
    let startProgram = () => {};
    if (holdProgram) {
        const started = new Promise((resolve) => (startProgram = resolve));
        await page.setRequestInterception(true);
        page.on("request", async (request) => {
            if (request.url().endsWith("/fragmark.wasm")) await started;
            await request.continue();
        });
    }
    page.on("console", (message) => {
        if (message.type() === "error" || message.type() === "warn") problems.push(message.text());
    });
    page.on("pageerror", (error) => problems.push(String(error)));
    page.on("requestfailed", (request) => problems.push(`failed: ${request.url()}`));
    page.on("response", (response) => {
        if (response.status() >= 400) problems.push(`${response.status()}: ${response.url()}`);
    });
    await page.evaluateOnNewDocument(() => {
        addEventListener("securitypolicyviolation", (event) =>
            console.error(`policy breached: ${event.violatedDirective} ${event.blockedURI}`),
        );
    });
    await beforeLoading?.(page);
    await page.goto(url);
    return { page, problems, requests, startProgram };
}

// Waits for Play again as a player finds it at the end: shown, and with the
// focus, which the page gives it once it takes a click.
function waitForPlayAgain(page) {
    return page.waitForFunction(
        () => {
            const button = document.getElementById("play-again");
            return !button.hidden && document.activeElement === button;
        },
        { timeout: ANSWER_MS },
    );
}

// The rows as they look: a blank written at the end of one looks like no blank.
function readScreen(page) {
    return page.evaluate(async () => {
        const { terminal } = await import("./console.js");
        const buffer = terminal.buffer.active;
        return Array.from(
            { length: terminal.rows },
            (_, row) => buffer.getLine(buffer.viewportY + row)?.translateToString().trimEnd() ?? "",
        );
    });
}

// Waits for the screen to show `expected`, then makes sure that nothing more comes.
async function assertScreen(page, expected, after) {
    const deadline = Date.now() + ANSWER_MS;
    let shown = await readScreen(page);
    while (JSON.stringify(shown) !== JSON.stringify(expected) && Date.now() < deadline) {
        await sleep(50);
        shown = await readScreen(page);
    }
    assert.deepEqual(shown, expected, `the screen after ${after}`);
    await sleep(QUIET_MS);
    assert.deepEqual(await readScreen(page), expected, `nothing more must come after ${after}`);
}

// Each key is a key name, text to type key by key, or { inserted: text }:
// text that arrives without a key press, as an emoji picker or a voice
// keyboard gives it.
async function press(page, keys) {
    for (const key of keys) {
        if (key.inserted !== undefined) {
            const session = await page.createCDPSession();
            await session.send("Input.insertText", { text: key.inserted });
            await session.detach();
        } else if (key.startsWith("Control+")) {
            await page.keyboard.down("Control");
            await page.keyboard.press(`Key${key.slice(-1)}`);
            await page.keyboard.up("Control");
        } else if (KEYS.has(key)) {
            await page.keyboard.press(key);
        } else {
            await page.keyboard.type(key);
        }
    }
}

// Firefox proves that the page plays at all there; the editing keys are
// Chromium's to prove.
const ONLY_TYPICAL = browserName === "firefox";
const PLAYED = ONLY_TYPICAL ? SESSIONS.slice(0, 1) : SESSIONS;
const SCREENSHOT = browserName === "firefox" ? "browser-session-firefox.png" : "browser-session.png";

for (const [name, average, echoes, steps, ahead] of PLAYED) {
    test(name, async () => {
        // Typed ahead, in a context of its own: no service worker from an
        // earlier visit answers for the network while the module is held back.
        const holdProgram = steps.some(([, label]) => label === AHEAD);
        const context = holdProgram ? await browser.createBrowserContext() : browser;
        const { page, problems, startProgram } = await openPage({ context, holdProgram });
        const rows = finalRows(average, echoes, ahead);
        for (const [keys, label] of steps) {
            if (label === AHEAD) {
                // Once the console takes the keys, as the cursor there shows.
                await page.waitForSelector(".xterm-helper-textarea:focus");
            } else {
                startProgram();
                assert.equal(await page.title(), "Fragmark", "the title while the program runs");
            }
            await press(page, keys);
            await assertScreen(page, screenAt(rows, label), JSON.stringify(keys));
        }
        assert.equal(await page.title(), "Inactive Fragmark");
        if (name === "one score per line" && process.env.FRAGMARK_BUILD_DIR) {
            await page.screenshot({ path: path.join(process.env.FRAGMARK_BUILD_DIR, SCREENSHOT), fullPage: true });
        }
        // At the end the button to play again has the focus, and keeps it
        // when the finished console is clicked: a key typed then changes nothing.
        await waitForPlayAgain(page);
        await page.click(".xterm-screen");
        assert.equal(await page.evaluate(() => document.activeElement.id), "play-again", "the focus after a click at the end");
        await press(page, ["5"]);
        await assertScreen(page, screenAt(rows, END), "typing after the end");
        assert.deepEqual(problems, [], "the page's console and requests");
        await (holdProgram ? context.close() : page.close());
    });
}

// xterm.js with a screen reader layer that never draws its rows.
const SCREEN_READER_ROWS_DRAWN = "_renderRows(e,i){let r=this._terminal.buffer,";

test("the program does not wait for the screen reader's rows: with none drawn, the first label is shown", { skip: ONLY_TYPICAL }, async () => {
    const context = await browser.createBrowserContext();
    let patched = false;
    const { page, problems } = await openPage({
        context,
        async beforeLoading(page) {
            await page.setRequestInterception(true);
            page.on("request", async (request) => {
                if (!request.url().endsWith("/xterm.mjs")) return request.continue();
                const source = await fetch(request.url()).then((response) => response.text());
                patched = source.includes(SCREEN_READER_ROWS_DRAWN);
                return request.respond({
                    contentType: "text/javascript",
                    body: source.replace(SCREEN_READER_ROWS_DRAWN, `${SCREEN_READER_ROWS_DRAWN.slice(0, -"let r=this._terminal.buffer,".length)}return;let r=this._terminal.buffer,`),
                });
            });
        },
    });
    await assertScreen(page, screenAt(finalRows(20, []), 0), "loading");
    assert.ok(patched, "xterm.js's screen reader layer, as the test stops it drawing");
    assert.equal(await page.$eval(".xterm-accessibility-tree", (rows) => rows.textContent), "", "the screen reader's rows");
    assert.deepEqual(problems, []);
    await context.close();
});

// Text inserted, as an emoji picker or a voice keyboard inserts it, in the
// same moment as the title says that the run has ended.
test("text inserted just as the run ends is typed nowhere: the finished console stays, and closing asks nothing", { skip: ONLY_TYPICAL }, async () => {
    const { page, problems } = await openPage({
        async beforeLoading(page) {
            await page.evaluateOnNewDocument(() => {
                addEventListener("DOMContentLoaded", () => {
                    new MutationObserver(() => {
                        if (document.title !== "Inactive Fragmark") return;
                        const box = document.querySelector(".xterm-helper-textarea");
                        box.dispatchEvent(new InputEvent("input", { inputType: "insertText", data: "5" }));
                    }).observe(document.querySelector("title"), { childList: true, characterData: true, subtree: true });
                });
            });
        },
    });
    const rows = finalRows(20, ["10", "20", "30"]);
    await assertScreen(page, screenAt(rows, 0), "loading");
    await press(page, ["10", "Enter", "20", "Enter", "30", "Enter"]);
    await page.waitForFunction(() => document.title === "Inactive Fragmark", { timeout: ANSWER_MS });
    await assertScreen(page, screenAt(rows, END), "text inserted as the run ends");
    const asks = await page.evaluate(() => {
        const closing = new Event("beforeunload", { cancelable: true });
        dispatchEvent(closing);
        return closing.defaultPrevented;
    });
    assert.equal(asks, false, "closing the tab asks first");
    assert.deepEqual(problems, []);
    await page.close();
});

test("the console has the keyboard focus and a screen reader's text on load", { skip: ONLY_TYPICAL }, async () => {
    const { page, problems } = await openPage();
    await assertScreen(page, screenAt(finalRows(20, []), 0), "loading");
    const focus = await page.evaluate(() => document.activeElement?.className ?? "");
    assert.match(focus, /\bxterm-helper-textarea\b/);
    // The screen reader's rows follow the screen a moment later.
    await page.waitForFunction(
        (banner) => {
            const told = document.querySelector(".xterm-accessibility-tree")?.textContent ?? "";
            return told.includes(banner) && told.indexOf("first :") > told.indexOf(banner);
        },
        { timeout: ANSWER_MS },
        `Fragmark v${process.env.FRAGMARK_VERSION}`,
    );
    assert.deepEqual(problems, []);
    await page.close();
});

// The page on screens of every size: phones, a tablet, the desktop.
const PHONE_PORTRAIT = { width: 360, height: 640, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
const phone = (width, height, deviceScaleFactor = 3) => ({ width, height, isMobile: true, hasTouch: true, deviceScaleFactor });
// The least font that phones count as legible, kept wherever the widest line fits at it.
const LEGIBLE_FONT = 12;
const SCREENS = [
    // name, viewport, whether 80 columns fit at a font of 12 px or more, the least font
    ["a 360x640 phone in portrait", PHONE_PORTRAIT, false, 10],
    ["a 390x844 phone in portrait", phone(390, 844), false, 10],
    ["a 412x915 phone in portrait", phone(412, 915, 2.625), false, LEGIBLE_FONT],
    ["a 480x854 phone in portrait", phone(480, 854, 1.5), false, LEGIBLE_FONT],
    ["an 844x390 phone in landscape", phone(844, 390), true, LEGIBLE_FONT],
    ["a 640x360 phone in landscape", phone(640, 360, 2), true, LEGIBLE_FONT],
    ["a 768x1024 tablet", phone(768, 1024, 2), true, LEGIBLE_FONT],
    ["a 1024x768 tablet in landscape", phone(1024, 768, 2), true, LEGIBLE_FONT],
    ["the desktop", DESKTOP, true, LEGIBLE_FONT],
];
const WIDEST_LINE = "program that will tell you your average frags per game";

// How the console is shown: its size, the font, whether the page scrolls
// sideways, where the widest line of the exchange ends on the screen, and
// whether the terminal's screen lies inside the console's box.
function measureConsole(page, widestLine) {
    return page.evaluate(async (widest) => {
        const { terminal } = await import("./console.js");
        const row = [...document.querySelectorAll(".xterm-rows > div")].find(
            (element) => element.textContent.trimEnd() === widest,
        );
        const range = document.createRange();
        range.selectNodeContents(row);
        // The console's box within its padding.
        const element = document.getElementById("console");
        const border = element.getBoundingClientRect();
        const padding = parseFloat(getComputedStyle(element).padding);
        const box = {
            left: border.left + padding,
            right: border.right - padding,
            top: border.top + padding,
            bottom: border.bottom - padding,
        };
        const screen = document.querySelector(".xterm-screen").getBoundingClientRect();
        return {
            columns: terminal.cols,
            rows: terminal.rows,
            fontSize: terminal.options.fontSize,
            scrollsSideways: document.documentElement.scrollWidth > document.documentElement.clientWidth,
            widestLineRight: range.getBoundingClientRect().right,
            screenWidth: document.documentElement.clientWidth,
            insideItsBox:
                screen.left >= box.left && screen.right <= box.right && screen.top >= box.top && screen.bottom <= box.bottom,
            // The empty room in the box above the rows and below them.
            bands: [screen.top - box.top, box.bottom - screen.bottom],
        };
    }, widestLine);
}

// What must hold of the console on any screen; `least` is the least font size.
function assertFitted(shown, fullWidth, least, where) {
    assert.equal(shown.rows, 25);
    assert.equal(shown.scrollsSideways, false, `the page must not scroll sideways on ${where}`);
    assert.ok(shown.widestLineRight <= shown.screenWidth, `the widest line ends at ${shown.widestLineRight} on ${where}`);
    assert.ok(shown.insideItsBox, `the console runs past its box on ${where}`);
    const [above, below] = shown.bands;
    assert.ok(Math.abs(above - below) <= 1, `the rows lie ${above} px below the box's top and ${below} px above its bottom on ${where}`);
    assert.ok(shown.fontSize >= least, `a font of ${shown.fontSize} px on ${where}`);
    if (fullWidth) {
        assert.equal(shown.columns, 80, where);
    } else {
        assert.ok(shown.columns >= WIDEST_LINE.length && shown.columns < 80, `${shown.columns} columns on ${where}`);
    }
}

// Types a line as a player does on the screen at hand: into the touch field
// on a touch screen, else into the console.
async function typeLine(page, touch, text) {
    if (touch) {
        await page.tap("#touch-line");
        await page.keyboard.type(text);
        await page.keyboard.press("Enter");
    } else {
        await press(page, [text, "Enter"]);
    }
}

for (const [name, viewport, fullWidth, least] of SCREENS) {
    test(`the whole exchange on ${name}`, { skip: ONLY_TYPICAL }, async () => {
        const context = await browser.createBrowserContext();
        const { page, problems } = await openPage({ viewport, context });
        const final = finalRows(20, ["10", "20", "30"]);
        await assertScreen(page, screenAt(final, 0), "loading");
        for (const [label, score] of ["10", "20", "30"].entries()) {
            await typeLine(page, viewport.hasTouch, score);
            await assertScreen(page, screenAt(final, label + 1), `typing ${score}`);
        }
        assertFitted(await measureConsole(page, WIDEST_LINE), fullWidth, least, name);
        await assertEndInSight(page, name);
        if (name === "a 360x640 phone in portrait" && process.env.FRAGMARK_BUILD_DIR) {
            await page.screenshot({ path: path.join(process.env.FRAGMARK_BUILD_DIR, "browser-phone.png"), fullPage: true });
        }
        assert.deepEqual(problems, []);
        await context.close();
    });
}

// At the end, the average line and Play again are both in the visible part
// of the page.
async function assertEndInSight(page, where) {
    await page.waitForSelector("#play-again:not([hidden])");
    const seen = async () =>
        page.evaluate(() => {
            const shown = (element) => {
                const rect = element.getBoundingClientRect();
                return rect.top >= 0 && rect.bottom <= visualViewport.height;
            };
            const averageRow = [...document.querySelectorAll(".xterm-rows > div")].find((row) =>
                row.textContent.startsWith("Your average kills per game"),
            );
            return { average: shown(averageRow), playAgain: shown(document.getElementById("play-again")) };
        });
    // Scrolling, where the page scrolls, ends in the next frames.
    const deadline = Date.now() + ANSWER_MS;
    let now = await seen();
    while (!(now.average && now.playAgain) && Date.now() < deadline) {
        await sleep(50);
        now = await seen();
    }
    await sleep(QUIET_MS);
    assert.deepEqual(await seen(), { average: true, playAgain: true }, `in sight at the end on ${where}`);
}

// Desktop screens, where the console fills the screen as the first
// platform's filled its own: the largest font at which 80x25, the text above
// and Play again fit, centred.
const DESKTOP_SCREENS = [
    { width: 1280, height: 800 },
    { width: 1920, height: 1080 },
    { width: 2560, height: 1440 },
    // A laptop's screen of twice the density, at 100%: its ratio is not a zoom.
    { width: 1440, height: 900, deviceScaleFactor: 2 },
];
const LEAST_SHARE = 0.7; // of the window's width or of its height
const LEAST_DESKTOP_FONT = 20; // well past xterm.js's 15 px

// Where the parts of the page lie in the window, and how far it scrolls.
function layoutOf(page) {
    return page.evaluate(() => {
        const rect = (selector) => {
            const { left, right, top, bottom, width, height } = document.querySelector(selector).getBoundingClientRect();
            return { left, right, top, bottom, width, height };
        };
        const root = document.documentElement;
        return {
            window: { width: root.clientWidth, height: root.clientHeight },
            scrolls: root.scrollWidth > root.clientWidth || root.scrollHeight > root.clientHeight,
            screen: rect(".xterm-screen"),
            instructions: rect("main > p"),
            titleBar: { ...rect("#title-bar"), text: document.getElementById("title-bar").textContent },
            playAgain: rect("#play-again"),
        };
    });
}

for (const viewport of DESKTOP_SCREENS) {
    const size = `${viewport.width}x${viewport.height}`;
    const ratio = viewport.deviceScaleFactor;
    const name = ratio ? `${size} at a ratio of ${ratio}` : size;
    test(`the console fills a ${name} desktop screen, centred, the title over it`, { skip: ONLY_TYPICAL }, async () => {
        const context = await browser.createBrowserContext();
        const { page, problems } = await openPage({ viewport, context });
        const final = finalRows(20, ["10", "20", "30"]);
        await assertScreen(page, screenAt(final, 0), "loading");
        assert.equal((await layoutOf(page)).titleBar.text, "Fragmark", "the title bar while the program runs");
        await press(page, ["10", "Enter", "20", "Enter", "30", "Enter"]);
        await assertScreen(page, screenAt(final, END), "the exchange");
        await page.waitForSelector("#play-again:not([hidden])");
        const shown = await measureConsole(page, WIDEST_LINE);
        assertFitted(shown, true, LEAST_DESKTOP_FONT, name);
        const { window, scrolls, screen, instructions, titleBar, playAgain } = await layoutOf(page);
        assert.equal(scrolls, false, "the page must not scroll");
        assert.ok(
            screen.width >= LEAST_SHARE * window.width || screen.height >= LEAST_SHARE * window.height,
            `the console is ${screen.width}x${screen.height} px`,
        );
        const [leftMargin, rightMargin] = [screen.left, window.width - screen.right];
        assert.ok(Math.abs(leftMargin - rightMargin) <= 2, `margins of ${leftMargin} and ${rightMargin} px`);
        assert.ok(instructions.top >= 0 && instructions.bottom <= titleBar.top, "the text above the console");
        assert.ok(titleBar.bottom <= screen.top && titleBar.width >= screen.width, "the title bar over the console");
        assert.equal(titleBar.text, "Inactive Fragmark", "the title bar at the end");
        assert.ok(playAgain.top >= screen.bottom && playAgain.bottom <= window.height, "Play again below, in sight");
        if (process.env.FRAGMARK_BUILD_DIR) {
            await page.screenshot({ path: path.join(process.env.FRAGMARK_BUILD_DIR, `browser-desktop-${size}${ratio ? `-x${ratio}` : ""}.png`) });
        }
        assert.deepEqual(problems, []);
        await context.close();
    });
}

// Places beside the console that a player may click while the program
// waits: (name, the point clicked, from the page's layout).
const CLICKS_BESIDE = [
    ["the dark surround", ({ window }) => [4, window.height - 4]],
    ["the instructions' text", ({ instructions }) => [instructions.left + 2, instructions.top + 4]],
    ["the title bar", ({ titleBar }) => [titleBar.left + 4, titleBar.top + titleBar.height / 2]],
    ["beside the window", ({ screen }) => [Math.max(2, screen.left - 20), screen.top + screen.height / 2]],
    ["below the console's rows", ({ screen }) => [screen.left + 4, screen.bottom + 2]],
];

for (const [where, point] of CLICKS_BESIDE) {
    for (const [screenName, viewport] of [["the desktop", DESKTOP], ["a phone", PHONE_PORTRAIT]]) {
        test(`a ${viewport.hasTouch ? "tap" : "click"} on ${where} on ${screenName} loses no key typed next`, { skip: ONLY_TYPICAL }, async () => {
            const context = await browser.createBrowserContext();
            const { page, problems } = await openPage({ viewport, context });
            const final = finalRows(20, ["10"]);
            await assertScreen(page, screenAt(final, 0), "loading");
            const [x, y] = point(await layoutOf(page));
            if (viewport.hasTouch) await page.touchscreen.tap(x, y);
            else await page.mouse.click(x, y);
            const focused = await page.evaluate(() => document.activeElement.id || document.activeElement.className);
            assert.match(focused, viewport.hasTouch ? /^touch-line$/ : /xterm-helper-textarea/, `the focus after ${where}`);
            await press(page, ["10", "Enter"]);
            await assertScreen(page, screenAt(final, 1), `10 typed after ${where}`);
            assert.deepEqual(problems, []);
            await context.close();
        });
    }
}

// The terminal's columns and font size.
function consoleSizeOf(page) {
    return page.evaluate(async () => {
        const { terminal } = await import("./console.js");
        return { columns: terminal.cols, fontSize: terminal.options.fontSize };
    });
}

test("turning a phone fits the console to the screen again", { skip: ONLY_TYPICAL }, async () => {
    const context = await browser.createBrowserContext();
    const { page, problems } = await openPage({ viewport: PHONE_PORTRAIT, context });
    const final = finalRows(20, ["10", "20", "30"]);
    await assertScreen(page, screenAt(final, 0), "loading");
    await typeLine(page, true, "10");
    await assertScreen(page, screenAt(final, 1), "typing 10");
    assert.ok((await consoleSizeOf(page)).columns < 80, "fewer columns in portrait");
    const turned = { ...PHONE_PORTRAIT, width: PHONE_PORTRAIT.height, height: PHONE_PORTRAIT.width };
    for (const [viewport, full] of [[turned, true], [PHONE_PORTRAIT, false]]) {
        // The size that a page opened on the turned screen has from the start.
        const fresh = await openPage({ viewport, context });
        await assertScreen(fresh.page, screenAt(final, 0), `loading at ${viewport.width} px`);
        const wanted = await consoleSizeOf(fresh.page);
        await fresh.page.close();
        await page.setViewport(viewport);
        await page.waitForFunction(
            async (size) => {
                const { terminal } = await import("./console.js");
                return terminal.cols === size.columns && terminal.options.fontSize === size.fontSize;
            },
            { timeout: ANSWER_MS },
            wanted,
        );
        assertFitted(await measureConsole(page, WIDEST_LINE), full, 10, `${viewport.width} px turned`);
        await assertScreen(page, screenAt(final, 1), `turning to ${viewport.width} px`);
    }
    assert.deepEqual(problems, []);
    await context.close();
});

// Each way a touch keyboard enters text, into the touch field: (name, the
// steps that type one score, which must be echoed and read exactly once).
const TOUCH_TYPING = [
    ["text committed at once", async (page, session, score) => {
        await session.send("Input.insertText", { text: score });
    }],
    ["a composition, then its commit", async (page, session, score) => {
        for (let length = 1; length <= score.length; length += 1) {
            const text = score.slice(0, length);
            await session.send("Input.imeSetComposition", { text, selectionStart: length, selectionEnd: length });
        }
        await session.send("Input.insertText", { text: score });
    }],
    ["key code 229, then the text in the input event", async (page, session, score) => {
        for (const character of score) {
            await session.send("Input.dispatchKeyEvent", {
                type: "rawKeyDown",
                key: "Unidentified",
                windowsVirtualKeyCode: 229,
            });
            await page.evaluate((text) => document.execCommand("insertText", false, text), character);
            await session.send("Input.dispatchKeyEvent", { type: "keyUp", key: "Unidentified", windowsVirtualKeyCode: 229 });
        }
    }],
    ["Backspace over a wrong digit", async (page, session, score) => {
        await page.keyboard.type(`${score.slice(0, -1)}9`);
        await page.keyboard.press("Backspace");
        await page.keyboard.type(score.slice(-1));
    }],
    // 40 typed, and a suggestion tapped that makes it the score: every
    // character changes.
    ["a suggestion that replaces what was typed", async (page, session, score) => {
        await page.keyboard.type(`4${score.slice(1)}`);
        await page.evaluate((text) => {
            document.getElementById("touch-line").select();
            document.execCommand("insertText", false, text);
        }, score);
    }],
    // An input method that changes the field and tells of it only as Enter
    // is pressed.
    ["a change that no input event told of", async (page, session, score) => {
        await page.$eval("#touch-line", (field, text) => (field.value = text), score);
    }],
    // Typed as it is committed, before Enter is pressed.
    ["a composition committed by leaving the field", async (page, session, score) => {
        await session.send("Input.imeSetComposition", { text: score, selectionStart: score.length, selectionEnd: score.length });
        await page.$eval("#touch-line", (field) => field.blur());
        await page.waitForFunction(
            async (text) => {
                const buffer = (await import("./console.js")).terminal.buffer.active;
                return buffer.getLine(buffer.baseY + buffer.cursorY).translateToString().trimEnd() === text;
            },
            { timeout: ANSWER_MS },
            score,
        );
        await page.tap("#touch-line");
    }],
];

for (const [name, typeScore] of TOUCH_TYPING) {
    test(`touch typing: ${name}, then Enter`, { skip: ONLY_TYPICAL }, async () => {
        const context = await browser.createBrowserContext();
        const { page, problems } = await openPage({ viewport: PHONE_PORTRAIT, context });
        const session = await page.createCDPSession();
        const final = finalRows(20, ["10", "20", "30"]);
        await assertScreen(page, screenAt(final, 0), "loading");
        await page.tap("#touch-line");
        for (const [label, score] of ["10", "20", "30"].entries()) {
            await typeScore(page, session, score);
            await page.keyboard.press("Enter");
            await assertScreen(page, screenAt(final, label + 1), `typing ${score}`);
            assert.equal(await page.$eval("#touch-line", (field) => field.value), "", "the field after Enter");
        }
        assert.deepEqual(problems, []);
        await context.close();
    });
}

test("touch typing: End input does what Ctrl-D does", { skip: ONLY_TYPICAL }, async () => {
    const context = await browser.createBrowserContext();
    const { page, problems } = await openPage({ viewport: PHONE_PORTRAIT, context });
    const final = finalRows(10, ["30"]);
    await assertScreen(page, screenAt(final, 0), "loading");
    await typeLine(page, true, "30");
    await assertScreen(page, screenAt(final, 1), "typing 30");
    await page.tap("#end-input");
    await assertScreen(page, screenAt(final, END), "End input");
    assert.deepEqual(problems, []);
    await context.close();
});

test("the touch field: digits first, every character of a score typable, no zoom", { skip: ONLY_TYPICAL }, async () => {
    const context = await browser.createBrowserContext();
    const { page } = await openPage({ viewport: PHONE_PORTRAIT, context });
    await assertScreen(page, screenAt(finalRows(20, []), 0), "loading");
    const field = () =>
        page.$eval("#touch-line", (element) => ({
            inputMode: element.inputMode,
            enterKeyHint: element.enterKeyHint,
            autocapitalize: element.getAttribute("autocapitalize"),
            autocorrect: element.getAttribute("autocorrect"),
            spellcheck: element.spellcheck,
            fontSize: parseFloat(getComputedStyle(element).fontSize),
        }));
    assert.deepEqual(await field(), {
        inputMode: "numeric",
        enterKeyHint: "send",
        autocapitalize: "off",
        autocorrect: "off",
        spellcheck: false,
        fontSize: 16,
    });
    const pressed = () => page.$eval("#letters", (button) => button.getAttribute("aria-pressed"));
    assert.equal(await pressed(), "false");
    await page.tap("#letters");
    assert.equal((await field()).inputMode, "text", "the letters of 0x1F, and a sign");
    assert.equal(await pressed(), "true", "the toggle with letters");
    await page.tap("#letters");
    assert.equal((await field()).inputMode, "numeric");
    assert.equal(await pressed(), "false", "the toggle with digits");
    await context.close();
});

// What a player taps on a phone while the program waits, after which the
// focus must be in the touch field, so that the keyboard stays up: (name,
// the taps).
const TAPS_KEEPING_THE_KEYBOARD = [
    ["a tap on the console", (page) => page.tap(".xterm-screen")],
    ["the abc toggle", (page) => page.tap("#letters")],
    ["the abc toggle, twice", async (page) => {
        await page.tap("#letters");
        await page.tap("#letters");
    }],
    // Input does not end: a 3 is handed over, and its read waits for more.
    ["End input after a digit", async (page) => {
        await page.tap("#touch-line");
        await page.keyboard.type("3");
        await page.tap("#end-input");
    }],
    // A phone's keyboard with a Tab key, or a keyboard joined to a tablet:
    // the console's own input box, which comes next, is not typed into there.
    ["Tab from End input", async (page) => {
        await page.focus("#end-input");
        await page.keyboard.press("Tab");
    }],
];

for (const [name, taps] of TAPS_KEEPING_THE_KEYBOARD) {
    test(`on a phone, the touch field has the focus after ${name}`, { skip: ONLY_TYPICAL }, async () => {
        const context = await browser.createBrowserContext();
        const { page, problems } = await openPage({ viewport: PHONE_PORTRAIT, context });
        await assertScreen(page, screenAt(finalRows(20, []), 0), "loading");
        await page.evaluate(() => document.activeElement.blur());
        await taps(page);
        assert.equal(await page.evaluate(() => document.activeElement.id), "touch-line");
        assert.equal(await page.title(), "Fragmark", "the program still waits");
        assert.deepEqual(problems, []);
        await context.close();
    });
}

// As when an on-screen keyboard takes half of a phone's screen: (name, the
// screen, its height with the keyboard up, whether the field fits in sight
// with the rows answered). After each Enter the label answered next is in
// sight.
const KEYBOARD_UP = [
    ["a phone in portrait", PHONE_PORTRAIT, 320, true],
    ["a short phone in landscape", phone(844, 390), 200, false],
];

// Whether the row that reads `label`, the row below it, where the line is
// typed, and the touch field lie in the visible part of the page.
function inSight(page, label) {
    return page.evaluate((wanted) => {
        const shown = (element) => {
            const rect = element.getBoundingClientRect();
            return rect.top >= 0 && rect.bottom <= visualViewport.height;
        };
        const row = [...document.querySelectorAll(".xterm-rows > div")].find(
            (element) => element.textContent.trimEnd() === wanted,
        );
        return { label: shown(row), typedRow: shown(row.nextElementSibling), field: shown(document.getElementById("touch-line")) };
    }, label.trimEnd());
}

for (const [name, viewport, keyboardUpHeight, fieldFits] of KEYBOARD_UP) {
    test(`with the keyboard up on ${name}, the label answered and the typed line stay in sight`, { skip: ONLY_TYPICAL }, async () => {
        const context = await browser.createBrowserContext();
        const { page, problems } = await openPage({ viewport, context });
        const final = finalRows(20, ["10", "20", "30"]);
        await assertScreen(page, screenAt(final, 0), "loading");
        // The field tapped, and the keyboard comes up.
        await page.tap("#touch-line");
        await page.setViewport({ ...viewport, height: keyboardUpHeight });
        const assertInSight = async (label, when) => {
            const seen = await inSight(page, label);
            assert.ok(seen.label && seen.typedRow && (seen.field || !fieldFits), `${when}: ${JSON.stringify(seen)}`);
        };
        for (const [label, score] of ["10", "20", "30"].entries()) {
            await page.keyboard.type(score.slice(0, 1));
            const typing = finalRows(20, [...["10", "20"].slice(0, label), score.slice(0, 1)]);
            await assertScreen(page, lastScreen(typing.slice(0, typing.indexOf(LABELS[label].trimEnd()) + 2)), `typing at ${label}`);
            // Where the field does not fit beside them, the browser shows the field typed into.
            if (fieldFits) await assertInSight(LABELS[label], `typing at ${LABELS[label]}`);
            await page.keyboard.type(score.slice(1));
            await page.keyboard.press("Enter");
            await assertScreen(page, screenAt(final, label + 1), `${score} with the keyboard up`);
            if (label < 2) await assertInSight(LABELS[label + 1], `after ${score} and Enter`);
        }
        if (name === "a phone in portrait" && process.env.FRAGMARK_BUILD_DIR) {
            await page.screenshot({ path: path.join(process.env.FRAGMARK_BUILD_DIR, "browser-phone-keyboard-up.png") });
        }
        assert.deepEqual(problems, []);
        await context.close();
    });
}

// Waits for the row that reads `label` to lie in the visible part of the page.
function waitForInSight(page, label) {
    return page.waitForFunction(
        (wanted) =>
            [...document.querySelectorAll(".xterm-rows > div")].some((row) => {
                const rect = row.getBoundingClientRect();
                return row.textContent.trimEnd() === wanted && rect.top >= 0 && rect.bottom <= visualViewport.height;
            }),
        { timeout: ANSWER_MS },
        label.trimEnd(),
    );
}

// Where the field fits in sight beside them; elsewhere the browser shows the
// field that takes the focus.
for (const [name, viewport, keyboardUpHeight, fieldFits] of KEYBOARD_UP.filter((screen) => screen[3])) {
    test(`with the keyboard up on ${name}, the label scrolled away comes back in sight when the field is focused`, { skip: ONLY_TYPICAL }, async () => {
        const context = await browser.createBrowserContext();
        const { page, problems } = await openPage({ viewport, context });
        await assertScreen(page, screenAt(finalRows(20, []), 0), "loading");
        await page.tap("#touch-line");
        await page.setViewport({ ...viewport, height: keyboardUpHeight });
        await waitForInSight(page, LABELS[0]);
        // The field left, and the page scrolled until the label is out of sight,
        // above the keyboard's edge or below the page's top.
        await page.evaluate(() => document.activeElement.blur());
        await page.evaluate((label) => {
            const row = [...document.querySelectorAll(".xterm-rows > div")].find((element) => element.textContent.trimEnd() === label);
            const shown = () => {
                const { top, bottom } = row.getBoundingClientRect();
                return top >= 0 && bottom <= visualViewport.height;
            };
            const { top, bottom } = row.getBoundingClientRect();
            const [below, above] = [scrollY + top - visualViewport.height + 1, scrollY + bottom + 1];
            scrollTo(0, below);
            if (shown()) scrollTo(0, above);
        }, LABELS[0].trimEnd());
        assert.equal((await inSight(page, LABELS[0])).label, false, "the label, scrolled away");
        await page.focus("#touch-line");
        await waitForInSight(page, LABELS[0]);
        const seen = await inSight(page, LABELS[0]);
        assert.ok(seen.label && seen.typedRow && (seen.field || !fieldFits), `once the field is focused: ${JSON.stringify(seen)}`);
        assert.deepEqual(problems, []);
        await context.close();
    });
}

test("Play again starts a new run; at the end the finished console takes no focus", { skip: ONLY_TYPICAL }, async () => {
    const { page, problems } = await openPage();
    const final = finalRows(0, []);
    await assertScreen(page, screenAt(final, 0), "loading");
    assert.equal(await page.$eval("#play-again", (button) => button.hidden), true, "Play again while a run waits");
    await press(page, ["Control+D"]);
    await assertScreen(page, screenAt(final, END), "Ctrl-D");
    assert.equal(await page.title(), "Inactive Fragmark");
    await waitForPlayAgain(page);
    const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.className);
    // The finished console takes no more typing, nor the focus.
    await page.click(".xterm-screen");
    assert.doesNotMatch(await focused(), /xterm-helper-textarea/, "a click on the finished console");
    await page.focus("#play-again");
    await page.keyboard.press("Enter");
    await assertScreen(page, screenAt(finalRows(20, ["10", "20", "30"]), 0), "Play again");
    assert.equal(await page.title(), "Fragmark");
    assert.match(await focused(), /xterm-helper-textarea/, "the console after Play again");
    assert.equal(await page.$eval("#play-again", (button) => button.hidden), true);
    const announced = await page.$eval("#console-speech", (region) => region.textContent);
    assert.doesNotMatch(announced, /KPG/, `a screen reader announces nothing of the last run: ${announced}`);
    await assertReadAloud(page, screenAt(finalRows(20, []), 0), "Play again");
    await press(page, ["10", "Enter", "20", "Enter", "30", "Enter"]);
    await assertScreen(page, screenAt(finalRows(20, ["10", "20", "30"]), END), "the second run");
    assert.equal(await page.title(), "Inactive Fragmark");
    assert.deepEqual(problems, []);
    await page.close();
});

// Pastes as the terminal takes a paste from the clipboard.
function paste(page, text) {
    return page.evaluate(async (pasted) => (await import("./console.js")).terminal.paste(pasted), text);
}

// Whether each of the controls that typing goes through takes input.
function inputControls(page) {
    return page.evaluate(() => ({
        consoleReadOnly: document.querySelector(".xterm-helper-textarea").readOnly,
        touchControlsDisabled: ["touch-line", "letters", "end-input"].map((id) => document.getElementById(id).disabled),
    }));
}

test("Play again starts from nothing: no line typed ahead, no line half typed", { skip: ONLY_TYPICAL }, async () => {
    const context = await browser.createBrowserContext();
    const { page, problems } = await openPage({ viewport: PHONE_PORTRAIT, context });
    const waiting = screenAt(finalRows(20, []), 0);
    await assertScreen(page, waiting, "loading");
    assert.deepEqual(await inputControls(page), { consoleReadOnly: false, touchControlsDisabled: [false, false, false] });
    // Two lines more than the run reads, and one not ended.
    await paste(page, "10\n20\n30\n40\n50\n6");
    await page.waitForFunction(() => document.title === "Inactive Fragmark", { timeout: ANSWER_MS });
    await waitForPlayAgain(page);
    assert.deepEqual(
        await inputControls(page),
        { consoleReadOnly: true, touchControlsDisabled: [true, true, true] },
        "at the end",
    );
    await page.tap("#play-again");
    await assertScreen(page, waiting, "Play again, with lines typed ahead in the last run");
    assert.deepEqual(
        await inputControls(page),
        { consoleReadOnly: false, touchControlsDisabled: [false, false, false] },
        "after Play again",
    );
    // Enter hands over an empty line, which the read passes over.
    await page.tap("#touch-line");
    await page.keyboard.press("Enter");
    await typeLine(page, true, "10");
    const upToFirst = waiting.slice(0, waiting.indexOf("first :") + 1);
    await assertScreen(page, lastScreen([...upToFirst, "", "10", "second:", ""]), "an empty line, then 10");
    assert.deepEqual(problems, []);
    await context.close();
});

test("while a run waits, Tab types a tab, and Escape then Tab leaves", { skip: ONLY_TYPICAL }, async () => {
    const { page, problems } = await openPage();
    const waiting = screenAt(finalRows(20, []), 0);
    await assertScreen(page, waiting, "loading");
    await page.keyboard.press("Tab");
    await press(page, ["10"]);
    const typed = [...waiting];
    typed[waiting.indexOf("first :") + 1] = "        10";
    await assertScreen(page, typed, "Tab, then 10");
    const focused = () => page.evaluate(() => document.activeElement.className);
    assert.match(await focused(), /xterm-helper-textarea/, "Tab while a run waits");
    await page.keyboard.press("Escape");
    await page.keyboard.press("Tab");
    assert.doesNotMatch(await focused(), /xterm-helper-textarea/, "Escape, then Tab");
    assert.deepEqual(problems, []);
    await page.close();
});

test("the page's content security policy is the one in force", { skip: ONLY_TYPICAL }, async () => {
    // Without 'wasm-unsafe-eval' the module must not compile.
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await throttle(page);
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.setRequestInterception(true);
    page.on("request", async (request) => {
        if (request.url() !== siteUrl) return request.continue();
        const html = await fetch(siteUrl).then((response) => response.text());
        assert.match(html, /script-src 'self' 'wasm-unsafe-eval';/);
        return request.respond({
            contentType: "text/html",
            body: html.replace("script-src 'self' 'wasm-unsafe-eval';", "script-src 'self';"),
        });
    });
    const breaches = [];
    await page.exposeFunction("reportBreach", (directive) => breaches.push(directive));
    await page.evaluateOnNewDocument(() => {
        addEventListener("securitypolicyviolation", (event) => reportBreach(event.effectiveDirective));
    });
    await page.goto(siteUrl);
    const deadline = Date.now() + ANSWER_MS;
    while (errors.length === 0 && Date.now() < deadline) await sleep(50);
    assert.match(errors.join("\n"), /CompileError.*WebAssembly/s);
    assert.ok(breaches.includes("script-src"), `the breaches reported: ${breaches}`);
    assert.deepEqual(await readScreen(page), lastScreen([]), "nothing runs");
    await context.close();
});

// Every node of the page's accessibility tree, as a screen reader gets it.
async function accessibleNodes(page) {
    const nodes = [];
    const walk = (node) => {
        nodes.push({ role: node.role, name: node.name });
        for (const child of node.children ?? []) walk(child);
    };
    walk(await page.accessibility.snapshot({ interestingOnly: false }));
    return nodes;
}

// (screen, whether it is a touch screen)
for (const [name, viewport] of [["the desktop", DESKTOP], ["a phone", PHONE_PORTRAIT]]) {
    test(`on ${name}: the console a named region, the touch controls only on touch screens, the language given, the licences linked`, { skip: ONLY_TYPICAL }, async () => {
        const context = await browser.createBrowserContext();
        const { page, problems } = await openPage({ viewport, context });
        await assertScreen(page, screenAt(finalRows(20, []), 0), "loading");
        assert.equal(await page.$eval("html", (html) => html.lang), "en");
        const licences = await page.$$eval("main a", (links) =>
            Promise.all(links.map(async (link) => [link.textContent, (await fetch(link.href)).status])),
        );
        assert.deepEqual(licences, [["its licence", 200], ["xterm.js's", 200]], "the licences' links");
        const nodes = await accessibleNodes(page);
        assert.ok(
            nodes.some((node) => node.role === "region" && node.name === "Fragmark console"),
            "the console is a region named Fragmark console",
        );
        const touch = Boolean(viewport.hasTouch);
        const shown = await page.evaluate(() =>
            ["controls", "touch-line", "letters", "end-input"].map((id) => document.getElementById(id).getClientRects().length > 0),
        );
        assert.deepEqual(shown, Array(4).fill(touch), "the touch controls shown");
        // The touch field, by its label, and the console's own box are named for the
        // question once a screen reader has been told it.
        await page.waitForFunction(
            () => document.querySelector(".xterm-helper-textarea").getAttribute("aria-label") === "Frags of the first game",
            { timeout: ANSWER_MS },
        );
        assert.equal(
            (await accessibleNodes(page)).filter((node) => node.role === "textbox" && node.name === "Frags of the first game").length,
            touch ? 2 : 1,
            "the touch field, by its label",
        );
        assert.deepEqual(problems, []);
        await context.close();
    });
}

test("the page can be installed as an app", { skip: ONLY_TYPICAL }, async () => {
    const { page, problems } = await openPage();
    await page.evaluate(() => navigator.serviceWorker.ready);
    const session = await page.createCDPSession();
    const { installabilityErrors } = await session.send("Page.getInstallabilityErrors");
    assert.deepEqual(installabilityErrors, []);
    const manifest = await session.send("Page.getAppManifest");
    assert.deepEqual(manifest.errors, []);
    assert.deepEqual(problems, []);
    await page.close();
});

// Every file of the site that the service worker keeps, by the name of its cache.
function offlineCopy(page) {
    return page.evaluate(async () => {
        await navigator.serviceWorker.ready;
        const copy = {};
        for (const name of await caches.keys()) {
            const cache = await caches.open(name);
            copy[name] = (await cache.keys()).map((request) => new URL(request.url).pathname).sort();
        }
        return copy;
    });
}

// Copies of the built site in folders of a host's (`root`), below the top,
// served on a port of their own: the site's own addresses are relative. The
// files are dated a year back, as a host's long unchanged files are, so that
// the browser's HTTP cache takes them for fresh and serves them without
// asking the server again.
const COPY_FOLDER = "/games/fragmark/";
async function siteCopy(folders = [COPY_FOLDER]) {
    const root = mkdtempSync(path.join(tmpdir(), "fragmark-host-"));
    const yearAgo = Date.now() / 1000 - 365 * 24 * 60 * 60;
    for (const folder of folders) {
        cpSync(process.env.FRAGMARK_SITE, path.join(root, folder), { recursive: true });
        for (const file of readdirSync(path.join(root, folder))) utimesSync(path.join(root, folder, file), yearAgo, yearAgo);
    }
    const { child, url } = await startServer(root);
    return {
        root,
        folder: path.join(root, folders[0]),
        server: child,
        url: new URL(folders[0], url).href,
        urls: folders.map((folder) => new URL(folder, url).href),
    };
}

test("once visited, the page plays with no server at all", { skip: ONLY_TYPICAL }, async () => {
    const { root, folder, server: copyServer, url } = await siteCopy();
    const context = await browser.createBrowserContext();
    try {
        const first = await openPage({ context, url });
        const copy = await offlineCopy(first.page);
        assert.equal(Object.keys(copy).length, 1, "one cache");
        const kept = Object.values(copy)[0].map((file) => file.replace(COPY_FOLDER, ""));
        const loaded = first.requests.map((request) => new URL(request).pathname.replace(COPY_FOLDER, ""));
        for (const file of ["", "console.js", "fragmark.wasm", "xterm.mjs", "xterm.css"]) {
            assert.ok(loaded.includes(file), `${file} is loaded`);
        }
        // All but the service worker, which the browser keeps itself.
        assert.deepEqual(
            loaded.filter((file) => file !== "service-worker.js" && !kept.includes(file)),
            [],
            "what the page loads and is not kept offline",
        );
        assert.deepEqual(first.problems, []);
        await first.page.close();
        await stopServer(copyServer);
        await assert.rejects(fetch(url), "the server has stopped");

        const { page, problems } = await openPage({ context, url });
        const final = finalRows(20, ["10", "20", "30"]);
        await assertScreen(page, screenAt(final, 0), "loading offline");
        await press(page, ["10", "Enter", "20", "Enter", "30", "Enter"]);
        await assertScreen(page, screenAt(final, END), "the exchange offline");
        assert.equal(await page.title(), "Inactive Fragmark");
        assert.deepEqual(problems, []);

        // As an address shared with a query string of its own.
        const withQuery = await openPage({ context, url: `${url}?from=home` });
        await assertScreen(withQuery.page, screenAt(final, 0), "loading offline with a query string");
        assert.deepEqual(withQuery.problems, []);
    } finally {
        await context.close();
        await stopServer(copyServer);
        rmSync(root, { recursive: true, force: true });
    }
});

test("a new build of the site replaces the offline copy", { skip: ONLY_TYPICAL }, async () => {
    const { root, folder, server: copyServer, url } = await siteCopy();
    const context = await browser.createBrowserContext();
    try {
        const { page, problems } = await openPage({ context, url });
        const [oldCache] = Object.keys(await offlineCopy(page));

        // The next build: one file changed, and the service worker made
        // again from it as the build makes it.
        appendFileSync(path.join(folder, "console.js"), "// the next build\n");
        execFileSync(process.env.CMAKE_COMMAND, [
            `-DSITE=${folder}`,
            `-DTEMPLATE=${process.env.FRAGMARK_SERVICE_WORKER_TEMPLATE}`,
            "-P",
            process.env.FRAGMARK_SITE_CACHE_SCRIPT,
        ]);
        // Dated later than the first build: a server's dates count whole
        // seconds, and within one second the browser would take the new
        // service worker for the old one.
        const later = Date.now() / 1000 + 60;
        for (const file of ["console.js", "service-worker.js"]) utimesSync(path.join(folder, file), later, later);
        await page.reload();
        const deadline = Date.now() + ANSWER_MS;
        let names = [oldCache];
        while (names.includes(oldCache) && Date.now() < deadline) {
            await sleep(50);
            names = await page.evaluate(() => caches.keys());
        }
        assert.equal(names.length, 1, `the caches: ${names}`);
        assert.notEqual(names[0], oldCache, "the new build's cache replaces the old one");
        const kept = await page.evaluate(
            (name) => caches.open(name).then((cache) => cache.match("console.js")).then((response) => response.text()),
            names[0],
        );
        assert.ok(kept.endsWith("// the next build\n"), "the new build's files are kept");
        assert.deepEqual(problems, []);
    } finally {
        await context.close();
        await stopServer(copyServer);
        rmSync(root, { recursive: true, force: true });
    }
});

test("copies of the site in two folders of one host keep offline copies of their own", { skip: ONLY_TYPICAL }, async () => {
    const folders = ["/first/fragmark/", "/second/fragmark/"];
    const { root, server: copyServer, urls } = await siteCopy(folders);
    const context = await browser.createBrowserContext();
    try {
        for (const url of urls) {
            const { page, problems } = await openPage({ context, url });
            await offlineCopy(page);
            assert.deepEqual(problems, []);
            await page.close();
        }
        const check = await openPage({ context, url: urls[0] });
        const copies = Object.values(await offlineCopy(check.page));
        await check.page.close();
        assert.equal(copies.length, 2, "a cache for each folder");
        for (const folder of folders) {
            const kept = copies.filter((files) => files.every((file) => file.startsWith(folder)));
            assert.equal(kept.length, 1, `the copy of ${folder}`);
            assert.ok(kept[0].includes(`${folder}fragmark.wasm`), `${folder}: ${kept[0]}`);
        }
        await stopServer(copyServer);
        const final = finalRows(20, []);
        for (const url of urls) {
            const { page, problems } = await openPage({ context, url });
            await assertScreen(page, screenAt(final, 0), `loading ${url} offline`);
            assert.deepEqual(problems, []);
            await page.close();
        }
    } finally {
        await context.close();
        await stopServer(copyServer);
        rmSync(root, { recursive: true, force: true });
    }
});

// Waits for a screen reader's rows to read `expected`, each lying over the
// row of the screen that shows it.
async function assertReadAloud(page, expected, after) {
    const readRows = () =>
        page.evaluate(() => {
            const shown = [...document.querySelectorAll(".xterm-rows > div")];
            return [...document.querySelectorAll(".xterm-accessibility-tree > div")].map((row, index) => ({
                text: row.textContent.trimEnd(),
                onItsRow: Math.abs(row.getBoundingClientRect().top - shown[index].getBoundingClientRect().top) < 1,
            }));
        });
    const wanted = expected.map((text) => ({ text, onItsRow: true }));
    // They follow the screen a moment later.
    const deadline = Date.now() + ANSWER_MS;
    let rows = await readRows();
    while (JSON.stringify(rows) !== JSON.stringify(wanted) && Date.now() < deadline) {
        await sleep(50);
        rows = await readRows();
    }
    assert.deepEqual(rows, wanted, `a screen reader's rows after ${after}`);
}

test("a screen reader reads the whole exchange, each row where the screen shows it", { skip: ONLY_TYPICAL }, async () => {
    const { page, problems } = await openPage();
    const final = finalRows(20, ["10", "20", "30"]);
    await assertScreen(page, screenAt(final, 0), "loading");
    await assertReadAloud(page, screenAt(final, 0), "loading");
    await press(page, ["10", "Enter", "20", "Enter", "30", "Enter"]);
    await assertScreen(page, screenAt(final, END), "the exchange");
    await assertReadAloud(page, screenAt(final, END), "the exchange");
    assert.deepEqual(problems, []);
    await page.close();
});

test("on a phone, Play again starts the touch field afresh: no line half typed in it, digits again", { skip: ONLY_TYPICAL }, async () => {
    const context = await browser.createBrowserContext();
    const { page, problems } = await openPage({ viewport: PHONE_PORTRAIT, context });
    const waiting = screenAt(finalRows(20, []), 0);
    await assertScreen(page, waiting, "loading");
    // Letters, and a 7 typed into the field, when the run ends.
    await page.tap("#letters");
    await page.tap("#touch-line");
    await page.keyboard.type("7");
    await paste(page, "0 20 30\n");
    await page.waitForFunction(() => document.title === "Inactive Fragmark", { timeout: ANSWER_MS });
    await waitForPlayAgain(page);
    await page.tap("#play-again");
    await assertScreen(page, waiting, "Play again");
    const field = () =>
        page.evaluate(() => ({
            value: document.getElementById("touch-line").value,
            inputMode: document.getElementById("touch-line").inputMode,
            letters: document.getElementById("letters").getAttribute("aria-pressed"),
        }));
    assert.deepEqual(await field(), { value: "", inputMode: "numeric", letters: "false" }, "the field after Play again");
    await typeLine(page, true, "10");
    const final = finalRows(20, ["10"]);
    await assertScreen(page, screenAt(final, 1), "10 in the new run");
    assert.deepEqual(problems, []);
    await context.close();
});

// Scores that begin alike: what the field typed into the console for the
// last line must not be taken for part of the next.
test("touch typing: 10, then 15 and 16, each read whole", { skip: ONLY_TYPICAL }, async () => {
    const context = await browser.createBrowserContext();
    const { page, problems } = await openPage({ viewport: PHONE_PORTRAIT, context });
    const final = finalRows(13, ["10", "15", "16"]);
    await assertScreen(page, screenAt(final, 0), "loading");
    for (const [label, score] of ["10", "15", "16"].entries()) {
        await typeLine(page, true, score);
        await assertScreen(page, screenAt(final, label + 1), `typing ${score}`);
    }
    assert.deepEqual(problems, []);
    await context.close();
});

test("a tap inside the touch field puts the caret where it was tapped", { skip: ONLY_TYPICAL }, async () => {
    const context = await browser.createBrowserContext();
    const { page, problems } = await openPage({ viewport: PHONE_PORTRAIT, context });
    await assertScreen(page, screenAt(finalRows(20, []), 0), "loading");
    await page.tap("#touch-line");
    await page.keyboard.type("123");
    // Just inside the field's left edge, before the 1.
    const box = await page.$eval("#touch-line", (field) => {
        const { left, top, height } = field.getBoundingClientRect();
        const style = getComputedStyle(field);
        return { x: left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft) + 1, y: top + height / 2 };
    });
    await page.touchscreen.tap(box.x, box.y);
    await page.keyboard.type("9");
    assert.equal(await page.$eval("#touch-line", (field) => field.value), "9123");
    assert.deepEqual(problems, []);
    await context.close();
});

// Ways a player moves the keyboard's focus out of the console on the desktop,
// and the places then clicked: Shift+Tab lands on the licences' links, in
// the instructions.
const FOCUS_MOVED_AWAY = [
    ["Escape, then Tab", ["Escape", "Tab"], CLICKS_BESIDE],
    ["Escape, then Shift+Tab", ["Escape", "Shift+Tab"], CLICKS_BESIDE.filter(([where]) => where === "the instructions' text")],
];

for (const [moved, keys, places] of FOCUS_MOVED_AWAY) {
    for (const [where, point] of places) {
        test(`after ${moved}, a click on ${where} gives the console the keys again`, { skip: ONLY_TYPICAL }, async () => {
            const { page, problems } = await openPage();
            const final = finalRows(20, ["10"]);
            await assertScreen(page, screenAt(final, 0), "loading");
            for (const key of keys) {
                if (key.startsWith("Shift+")) {
                    await page.keyboard.down("Shift");
                    await page.keyboard.press(key.slice("Shift+".length));
                    await page.keyboard.up("Shift");
                } else {
                    await page.keyboard.press(key);
                }
            }
            const focused = () => page.evaluate(() => document.activeElement?.className ?? "");
            assert.doesNotMatch(await focused(), /xterm-helper-textarea/, `the focus after ${moved}`);
            const [x, y] = point(await layoutOf(page));
            await page.mouse.click(x, y);
            assert.match(await focused(), /xterm-helper-textarea/, `the focus after a click on ${where}`);
            await press(page, ["10", "Enter"]);
            await assertScreen(page, screenAt(final, 1), `10 typed after a click on ${where}`);
            assert.deepEqual(problems, []);
            await page.close();
        });
    }
}

// The title bar's colours, and the contrast of its text on them.
function titleColours(page) {
    return page.$eval("#title-bar", (bar) => {
        const style = getComputedStyle(bar);
        return { text: bar.textContent, color: style.color, background: style.backgroundColor };
    });
}

// WCAG's contrast ratio of two "rgb(r, g, b)" colours.
function contrast(first, second) {
    const luminance = (colour) => {
        const [r, g, b] = colour.match(/\d+(\.\d+)?/g).slice(0, 3).map((part) => {
            const channel = Number(part) / 255;
            return channel <= 0.03928 ? channel / 12.92 : ((channel + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a);
    return (light + 0.05) / (dark + 0.05);
}

test("the title bar is marked inactive at the end, in its colours too, and active again after Play again", { skip: ONLY_TYPICAL }, async () => {
    const { page, problems } = await openPage();
    await assertScreen(page, screenAt(finalRows(0, []), 0), "loading");
    const active = await titleColours(page);
    assert.equal(active.text, "Fragmark");
    await press(page, ["Control+D"]);
    await page.waitForFunction(() => document.title === "Inactive Fragmark", { timeout: ANSWER_MS });
    const inactive = await titleColours(page);
    assert.equal(inactive.text, "Inactive Fragmark");
    assert.notEqual(inactive.background, active.background, "the inactive title bar's background");
    assert.notEqual(inactive.color, active.color, "the inactive title's text");
    for (const colours of [active, inactive]) {
        assert.ok(contrast(colours.color, colours.background) >= 4.5, `the title's contrast: ${JSON.stringify(colours)}`);
    }
    await waitForPlayAgain(page);
    await page.click("#play-again");
    await page.waitForFunction(() => document.title === "Fragmark", { timeout: ANSWER_MS });
    assert.deepEqual(await titleColours(page), active, "the title bar after Play again");
    assert.deepEqual(problems, []);
    await page.close();
});

test("the page's heading is the console's title bar, as the window's title", { skip: ONLY_TYPICAL }, async () => {
    const { page, problems } = await openPage();
    await assertScreen(page, screenAt(finalRows(0, []), 0), "loading");
    const headings = async () => {
        const session = await page.createCDPSession();
        const { nodes } = await session.send("Accessibility.getFullAXTree");
        await session.detach();
        return nodes
            .filter((node) => node.role?.value === "heading" && !node.ignored)
            .map((node) => ({ name: node.name?.value, level: node.properties?.find((p) => p.name === "level")?.value.value }));
    };
    assert.deepEqual(await headings(), [{ name: "Fragmark", level: 1 }], "the headings while the program runs");
    await press(page, ["Control+D"]);
    await page.waitForFunction(() => document.title === "Inactive Fragmark", { timeout: ANSWER_MS });
    assert.deepEqual(await headings(), [{ name: "Inactive Fragmark", level: 1 }], "the headings at the end");
    assert.deepEqual(problems, []);
    await page.close();
});

// What shows where typing goes, and where the window is, in forced colours:
// the colours of the cursor and of what lies under it, the window's edge,
// the title bar's.
function forcedColourMarks(page) {
    return page.evaluate(() => {
        const style = (element) => getComputedStyle(element);
        // The colour that shows through: the first one not wholly transparent.
        const backgroundOf = (element) => {
            for (; element; element = element.parentElement) {
                const colour = style(element).backgroundColor;
                if (!/^rgba\(.*, 0\)$/.test(colour)) return colour;
            }
            return "none";
        };
        const cursor = document.querySelector(".xterm-rows .xterm-cursor");
        const window = style(document.getElementById("window"));
        const title = style(document.getElementById("title-bar"));
        return {
            cursor: cursor && {
                background: style(cursor).backgroundColor,
                outline: style(cursor).outlineStyle === "none" ? "none" : style(cursor).outlineColor,
            },
            consoleBackground: backgroundOf(document.querySelector(".xterm-screen")),
            pageBackground: style(document.body).backgroundColor,
            windowEdge: window.outlineStyle === "none" ? "none" : `${window.outlineWidth} ${window.outlineColor}`,
            title: { color: title.color, background: title.backgroundColor },
        };
    });
}

// The colours of the system's palette, as computed values.
const SYSTEM_COLOURS = ["Canvas", "CanvasText", "Highlight", "HighlightText", "GrayText", "LinkText", "ButtonFace", "ButtonText", "ButtonBorder"];
function systemColours(page) {
    return page.evaluate((names) => {
        const probe = document.createElement("div");
        probe.style.forcedColorAdjust = "none";
        document.body.append(probe);
        const colours = names.map((name) => {
            probe.style.color = name;
            return getComputedStyle(probe).color;
        });
        probe.remove();
        return colours;
    }, SYSTEM_COLOURS);
}

for (const scheme of ["dark", "light"]) {
    test(`in forced colours, ${scheme}: the cursor, the focus, the window's edge and the inactive title stay visible`, { skip: ONLY_TYPICAL }, async () => {
        const { page, problems } = await openPage({
            async beforeLoading(page) {
                const session = await page.createCDPSession();
                await session.send("Emulation.setEmulatedMedia", {
                    features: [
                        { name: "forced-colors", value: "active" },
                        { name: "prefers-color-scheme", value: scheme },
                    ],
                });
            },
        });
        await assertScreen(page, screenAt(finalRows(0, []), 0), "loading");
        assert.ok(await page.evaluate(() => matchMedia("(forced-colors: active)").matches), "forced colours are on");
        const palette = await systemColours(page);
        const assertSystemColours = (marks, when) => {
            const colours = [marks.cursor.background, marks.cursor.outline, marks.title.color, marks.title.background];
            for (const colour of colours.filter((colour) => colour !== "none" && colour !== "rgba(0, 0, 0, 0)")) {
                assert.ok(palette.includes(colour), `${colour} ${when} is none of the system's colours ${palette}`);
            }
        };
        const focused = await forcedColourMarks(page);
        assert.ok(focused.cursor, "the cursor is drawn");
        assertSystemColours(focused, "with the focus");
        assert.notEqual(focused.cursor.background, focused.consoleBackground, `the cursor with the focus: ${JSON.stringify(focused)}`);
        assert.notEqual(focused.windowEdge, "none", "the window's edge");
        assert.notEqual(focused.title.background, focused.pageBackground, "the active title bar stands out");
        assert.notEqual(focused.title.color, focused.title.background, "the active title's text");
        const shot = (name) =>
            process.env.FRAGMARK_BUILD_DIR &&
            page.screenshot({ path: path.join(process.env.FRAGMARK_BUILD_DIR, `browser-forced-colours-${scheme}-${name}.png`) });
        await shot("focused");
        // The focus moved away: the cursor is still drawn, as an outline, and the edge shows the difference.
        await page.keyboard.press("Escape");
        await page.keyboard.press("Tab");
        await page.waitForFunction(() => !document.querySelector(".xterm").classList.contains("focus"), { timeout: ANSWER_MS });
        const unfocused = await forcedColourMarks(page);
        assert.ok(
            unfocused.cursor.outline !== "none" && unfocused.cursor.outline !== unfocused.consoleBackground,
            `the cursor without the focus: ${JSON.stringify(unfocused)}`,
        );
        assert.notEqual(unfocused.windowEdge, "none", "the window's edge without the focus");
        assertSystemColours(unfocused, "without the focus");
        assert.notEqual(unfocused.windowEdge, focused.windowEdge, "the edge tells whether the console has the focus");
        await shot("unfocused");
        await page.click(".xterm-screen");
        await press(page, ["Control+D"]);
        await page.waitForFunction(() => document.title === "Inactive Fragmark", { timeout: ANSWER_MS });
        const ended = await forcedColourMarks(page);
        assert.notEqual(ended.title.color, ended.title.background, "the inactive title's text");
        assert.notDeepEqual(ended.title, focused.title, "the inactive title bar looks inactive");
        assertSystemColours(ended, "at the end");
        await shot("ended");
        assert.deepEqual(problems, []);
        await page.close();
    });
}

// The fit's promise, over boxes of many sizes at many pixel ratios: 80
// columns at the largest font, in tenths of a pixel, at which the 25 rows fit
// the box, as a terminal really draws them; never below 12 px, where fewer
// columns, as many as fit, but at least the widest line's 54, at the largest
// font at which those fit.  (ratio, widths, heights of the room for the rows)
const FIT_RATIOS = [1, 1.25, 1.5, 1.75, 2, 2.625, 3];
const FIT_WIDTHS = [320, 352, 375, 390, 396, 412, 480, 582, 586, 768, 1018, 1276, 1366, 1916, 2552];
const FIT_HEIGHTS = [250, 350, 437, 600, 721, 1000, 1333];

for (const ratio of FIT_RATIOS) {
    test(`the fit keeps its promise in boxes of every size at a pixel ratio of ${ratio}`, { skip: ONLY_TYPICAL }, async () => {
        const { page, problems } = await openPage({ viewport: { ...DESKTOP, deviceScaleFactor: ratio } });
        await assertScreen(page, screenAt(finalRows(0, []), 0), "loading");
        const broken = await page.evaluate(
            async (widths, heights) => {
                const { Terminal } = await import("./xterm.mjs");
                const { FONT_FAMILY, ROWS, consoleSize } = await import("./fit.js");
                // A terminal of its own, out of sight, drawn as the page's is.
                const holder = document.createElement("div");
                holder.style.cssText = "position: absolute; left: 0; top: 0; visibility: hidden";
                document.body.append(holder);
                const terminal = new Terminal({ cols: 80, rows: ROWS, fontFamily: FONT_FAMILY, fontSize: 12 });
                terminal.open(holder);
                const screen = holder.querySelector(".xterm-screen");
                const drawn = (columns, fontSize) => {
                    terminal.options.fontSize = fontSize;
                    terminal.resize(columns, ROWS);
                    const { width, height } = screen.getBoundingClientRect();
                    return { width, height };
                };
                const fitsIn = (size, width, height) => size.width <= width && size.height <= height;
                const broken = [];
                for (const width of widths) {
                    for (const height of heights) {
                        const { columns, fontSize } = consoleSize(width, height);
                        const at = drawn(columns, fontSize);
                        const problem = (what) => broken.push(`${width}x${height}: ${columns} columns at ${fontSize} px (${at.width}x${at.height}) ${what}`);
                        if (columns < 54 || columns > 80) problem("is not 54 to 80 columns");
                        if (fontSize < 12 && columns !== 54) problem("is below 12 px with more than 54 columns");
                        const heightFits = fontSize > 12 || drawn(columns, 12).height <= height;
                        if (at.width > width || (heightFits && at.height > height)) problem("runs past the box");
                        if (columns === 80 && fontSize > 12 && fitsIn(drawn(80, fontSize + 0.1), width, height)) {
                            problem("is not the largest font that fits");
                        }
                        if (columns < 80 && fontSize === 12 && drawn(columns + 1, 12).width <= width) problem("leaves a column out");
                        if (columns === 54 && fontSize < 12 && drawn(54, Math.round(fontSize * 10 + 1) / 10).width <= width) {
                            problem("is not the largest font at which 54 columns fit");
                        }
                    }
                }
                terminal.dispose();
                holder.remove();
                return broken;
            },
            FIT_WIDTHS,
            FIT_HEIGHTS,
        );
        assert.deepEqual(broken, [], `the boxes whose fit breaks its promise at a ratio of ${ratio}`);
        assert.deepEqual(problems, []);
        await page.close();
    });
}

// Desktop windows too short for the console at a legible font beside the
// text above it and Play again: nothing may lie over anything else, and the
// page scrolls to show the rest.
for (const viewport of [{ width: 1280, height: 420 }, { width: 1024, height: 360 }]) {
    const name = `${viewport.width}x${viewport.height}`;
    test(`in a short ${name} desktop window nothing overlaps, and the page scrolls`, { skip: ONLY_TYPICAL }, async () => {
        const { page, problems } = await openPage({ viewport });
        const final = finalRows(20, ["10", "20", "30"]);
        await assertScreen(page, screenAt(final, 0), "loading");
        await press(page, ["10", "Enter", "20", "Enter", "30", "Enter"]);
        await assertScreen(page, screenAt(final, END), "the exchange");
        await assertEndInSight(page, name);
        const shown = await measureConsole(page, WIDEST_LINE);
        assertFitted(shown, true, LEGIBLE_FONT, name);
        const { scrolls, screen, instructions, titleBar, playAgain } = await layoutOf(page);
        assert.ok(instructions.bottom <= titleBar.top, `the text above, to ${instructions.bottom}, and the title bar, from ${titleBar.top}`);
        assert.ok(titleBar.bottom <= screen.top, "the title bar over the console");
        assert.ok(playAgain.top >= screen.bottom, "Play again below the console");
        assert.equal(scrolls, true, "the page scrolls");
        // Scrolled to the top, the text above is there to read.
        await page.evaluate(() => scrollTo(0, 0));
        assert.ok((await layoutOf(page)).instructions.top >= 0, "the text above, scrolled to");
        assert.deepEqual(problems, []);
        await page.close();
    });
}

// Zooming in, as the browser zooms: the pixel ratio grows by the zoom, and
// the window holds that many fewer CSS pixels.  On the screen, the console's
// text and the instructions' never get smaller.  (screen, zoom levels)
const ZOOMS = [1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3];
const ZOOMED_SCREENS = [
    { width: 1280, height: 800 },
    { width: 1920, height: 1080 },
    { width: 1366, height: 768 },
];

// The console's font and the instructions', in pixels of the screen.
function textOnTheScreen(page) {
    return page.evaluate(async () => {
        const { terminal } = await import("./console.js");
        const instructions = parseFloat(getComputedStyle(document.querySelector("main > p")).fontSize);
        return { console: terminal.options.fontSize * devicePixelRatio, instructions: instructions * devicePixelRatio };
    });
}

for (const screen of ZOOMED_SCREENS) {
    const name = `${screen.width}x${screen.height}`;
    test(`zooming in on a ${name} screen never makes the console or the instructions smaller`, { skip: ONLY_TYPICAL }, async () => {
        const context = await browser.createBrowserContext();
        const { page, problems } = await openPage({ viewport: screen, context });
        await assertScreen(page, screenAt(finalRows(0, []), 0), "loading");
        const table = [];
        for (const zoom of ZOOMS) {
            const viewport = { width: Math.round(screen.width / zoom), height: Math.round(screen.height / zoom), deviceScaleFactor: zoom };
            await page.setViewport(viewport);
            // The size that a page opened at this zoom has, and the open page comes to.
            const fresh = await openPage({ viewport, context });
            await assertScreen(fresh.page, screenAt(finalRows(0, []), 0), `loading at ${zoom * 100}%`);
            const opened = await textOnTheScreen(fresh.page);
            assert.deepEqual(fresh.problems, []);
            await fresh.page.close();
            await page.waitForFunction(
                async (wanted) => (await import("./console.js")).terminal.options.fontSize * devicePixelRatio === wanted,
                { timeout: ANSWER_MS },
                opened.console,
            );
            table.push({ zoom, ...opened });
        }
        const shrinking = table.filter(
            (row, index) => index > 0 && (row.console < table[index - 1].console || row.instructions < table[index - 1].instructions),
        );
        assert.deepEqual(shrinking, [], `smaller than at the zoom before: ${JSON.stringify(table)}`);
        assert.deepEqual(problems, []);
        await context.close();
    });
}

// A player who has set the browser's default font larger: the page's text
// follows it, and the console still fits beside it.
test("with a default font of 32 px, the instructions are at least that large, and nothing overlaps", { skip: ONLY_TYPICAL }, async () => {
    const profile = mkdtempSync(path.join(tmpdir(), "fragmark-profile-"));
    mkdirSync(path.join(profile, "Default"));
    writeFileSync(
        path.join(profile, "Default", "Preferences"),
        JSON.stringify({ webkit: { webprefs: { default_font_size: 32 } } }),
    );
    const large = await puppeteer.launch({ ...launch(executable), userDataDir: profile });
    try {
        const { page, problems } = await openPage({ context: large.defaultBrowserContext() });
        const final = finalRows(20, ["10", "20", "30"]);
        await assertScreen(page, screenAt(final, 0), "loading");
        const instructions = await page.$eval("main > p", (text) => parseFloat(getComputedStyle(text).fontSize));
        assert.ok(instructions >= 32, `the instructions' text is ${instructions} px`);
        await press(page, ["10", "Enter", "20", "Enter", "30", "Enter"]);
        await assertScreen(page, screenAt(final, END), "the exchange");
        await assertEndInSight(page, "the desktop with a default font of 32 px");
        assertFitted(await measureConsole(page, WIDEST_LINE), true, LEGIBLE_FONT, "the desktop with a default font of 32 px");
        const { screen, instructions: text, titleBar, playAgain } = await layoutOf(page);
        assert.ok(text.bottom <= titleBar.top && titleBar.bottom <= screen.top && playAgain.top >= screen.bottom, "nothing overlaps");
        if (process.env.FRAGMARK_BUILD_DIR) {
            await page.screenshot({ path: path.join(process.env.FRAGMARK_BUILD_DIR, "browser-default-font-32.png") });
        }
        assert.deepEqual(problems, []);
    } finally {
        await large.close();
        rmSync(profile, { recursive: true, force: true });
    }
});
