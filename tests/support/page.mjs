// SPDX-License-Identifier: MIT
// What the page's tests share: the browser and the site that each file's
// tests play, a page opened with everything that goes wrong on it gathered,
// the screen read back from the terminal's buffer, the keys a player types,
// and the screens that a run shows, from the typical session's transcript.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { ANSWER_MS, browserOrSkip, chromiumSwitches, throttle } from "./browsers.mjs";
import { startStaticServer } from "./static_server.mjs";

const packages = createRequire(path.join(process.env.FRAGMARK_WEB_PACKAGES, "package.json"));
export const puppeteer = packages("puppeteer-core");

// Each browser: its command on PATH, the setting that names it instead, and
// how puppeteer starts it; Puppeteer speaks WebDriver BiDi to Firefox, in a
// fresh profile of its own.
const BROWSERS = {
    chromium: {
        command: "chromium",
        setting: "FRAGMARK_CHROMIUM",
        launch: (executablePath) => ({ executablePath, headless: true, args: chromiumSwitches() }),
    },
    firefox: {
        command: "firefox-esr",
        setting: "FRAGMARK_FIREFOX",
        launch: (executablePath) => ({ browser: "firefox", executablePath, headless: true }),
    },
};

// The browser that this file's tests play the site in, and the site's address.
export let browser;
export let siteUrl;
let browserName;
let executable;

// Starts `name`'s browser and a static server of the built site before this
// file's tests, and ends both after them; or skips the file when the
// browser is not installed.
export function usePage(name = "chromium") {
    browserName = name;
    executable = browserOrSkip(BROWSERS[name].command, BROWSERS[name].setting);
    let server;
    before(async () => {
        server = await startStaticServer(process.env.FRAGMARK_SITE);
        siteUrl = server.url;
        browser = await launchBrowser();
    });
    after(async () => {
        await browser?.close();
        await server?.close();
    });
}

// Another browser of the same kind, with puppeteer's `options` besides.
export function launchBrowser(options = {}) {
    return puppeteer.launch({ ...BROWSERS[browserName].launch(executable), ...options });
}

const QUIET_MS = 300; // how long "nothing more comes" is watched
export const END = 3; // a step that ends the run, after the three labels 0 to 2
export const AHEAD = -1; // a step typed before the program starts, which starts after it

// Written by hand, byte for byte: what the player sees for the scores 10, 20, 30;
// the build puts the version in its banner.
const TYPICAL_TRANSCRIPT = readFileSync(process.env.FRAGMARK_TYPICAL_SESSION, "latin1");
const TYPICAL_AVERAGE_LINE = "Your average kills per game (KPG) is: 20\n";
export const LABELS = ["first : ", "second: ", "third : "];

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
export function finalRows(average, echoes, ahead = []) {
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
export function lastScreen(rows) {
    return rows.length > 25 ? rows.slice(-25) : [...rows, ...Array(25 - rows.length).fill("")];
}

// The screen while the program waits at `label`, on the row below it; at the
// end; or, typed ahead, before the program has written anything.
export function screenAt(rows, label) {
    if (label === END) return lastScreen(rows);
    if (label === AHEAD) return lastScreen([...rows.slice(0, rows.indexOf(FIRST_ROW)), ""]);
    return lastScreen([...rows.slice(0, rows.indexOf(LABELS[label].trimEnd()) + 1), ""]);
}

const KEYS = new Set(["Enter", "Backspace", "Tab"]);

export const DESKTOP = { width: 1280, height: 800 };

// A page of the site, with everything that goes wrong on it gathered in
// `problems`: errors and warnings, failed requests, and breaches of its
// content security policy; and the addresses it asked for in `requests`.
// With `holdProgram`, the program's module arrives only at startProgram(), so
// that what is typed first is typed before the program has written anything.
export async function openPage({ viewport = DESKTOP, context = browser, url = siteUrl, beforeLoading, holdProgram = false } = {}) {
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
export function waitForPlayAgain(page) {
    return page.waitForFunction(
        () => {
            const button = document.getElementById("play-again");
            return !button.hidden && document.activeElement === button;
        },
        { timeout: ANSWER_MS },
    );
}

// The rows as they look: a blank written at the end of one looks like no blank.
export function readScreen(page) {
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
export async function assertScreen(page, expected, after) {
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
export async function press(page, keys) {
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

// A phone in portrait, and a phone of any other size.
export const PHONE_PORTRAIT = { width: 360, height: 640, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
export const phone = (width, height, deviceScaleFactor = 3) => ({ width, height, isMobile: true, hasTouch: true, deviceScaleFactor });

// Types a line as a player does on the screen at hand: into the touch field
// on a touch screen, else into the console.
export async function typeLine(page, touch, text) {
    if (touch) {
        await page.tap("#touch-line");
        await page.keyboard.type(text);
        await page.keyboard.press("Enter");
    } else {
        await press(page, [text, "Enter"]);
    }
}

// Where the parts of the page lie in the window, and how far it scrolls.
export function layoutOf(page) {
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

// Pastes as the terminal takes a paste from the clipboard.
export function paste(page, text) {
    return page.evaluate(async (pasted) => (await import("./console.js")).terminal.paste(pasted), text);
}

// The least font that phones count as legible, kept wherever the widest line fits at it.
export const LEGIBLE_FONT = 12;
export const WIDEST_LINE = "program that will tell you your average frags per game";


// How the console is shown: its size, the font, whether the page scrolls
// sideways, where the widest line of the exchange ends on the screen, and
// whether the terminal's screen lies inside the console's box.
export function measureConsole(page, widestLine) {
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
export function assertFitted(shown, fullWidth, least, where) {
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

// At the end, the average line and Play again are both in the visible part
// of the page.
export async function assertEndInSight(page, where) {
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

// Plays a session of a table of them (name, average, echoes, steps, the rows
// typed ahead), as finalRows() and screenAt() tell them: each step is what
// the player types (key names or text), then the label at which the program
// must wait again, END, or AHEAD for what is typed before the program starts.
// Its end, in the file `screenshot` of the build's folder if named.
export async function playSession([, average, echoes, steps, ahead], screenshot) {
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
    if (screenshot && process.env.FRAGMARK_BUILD_DIR) {
        await page.screenshot({ path: path.join(process.env.FRAGMARK_BUILD_DIR, screenshot), fullPage: true });
    }
    // At the end the button to play again has the focus: a key typed then
    // changes nothing.
    await waitForPlayAgain(page);
    await press(page, ["5"]);
    await assertScreen(page, screenAt(rows, END), "typing after the end");
    assert.deepEqual(problems, [], "the page's console and requests");
    await (holdProgram ? context.close() : page.close());
}
