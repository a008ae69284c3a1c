// SPDX-License-Identifier: MIT
// The keys that edit a line, as a player presses them: real key events from
// xdotool into real Chromium and Firefox windows on a headless X server, where
// a browser sees its own shortcuts before the page does.  The tab must survive
// every key that the page names, and a key that the browser keeps for itself
// (Ctrl-W) must ask before a typed run is lost; in the installed app's window,
// which keeps no key from the page, Ctrl-W erases a word.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { ANSWER_MS, browserOrSkip, chromiumSwitches, throttle, toolOrSkip } from "./support/browsers.mjs";
import { startStaticServer } from "./support/static_server.mjs";

const packages = createRequire(path.join(process.env.FRAGMARK_WEB_PACKAGES, "package.json"));
const puppeteer = packages("puppeteer-core");
const xvfb = toolOrSkip("Xvfb");
const xdotool = toolOrSkip("xdotool");
// Firefox's window title holds a dash that only a UTF-8 locale has: without one, as in a
// fresh system's session, xdotool finds no window by its title.  Firefox and xdotool
// get one, whatever locale the test was given.
process.env.LC_ALL = "C.UTF-8";

// (name, executable, how puppeteer starts it, whether its CPU can be throttled)
const BROWSERS = [
    ["Chromium", browserOrSkip("chromium", "FRAGMARK_CHROMIUM"), chromiumOptions, true],
    ["Firefox", browserOrSkip("firefox-esr", "FRAGMARK_FIREFOX"), firefoxOptions, false],
];

// The environment of a browser that is to open its window on the test's X
// server, whatever desktop the test runs from, in a UTF-8 locale as a
// desktop's is: in the C locale, Firefox's window name, which xdotool
// searches, says "Mozilla Firefox" alone, with no page's title.
function onTheXServer() {
    const { WAYLAND_DISPLAY, LC_ALL, ...environment } = process.env;
    return { ...environment, LANG: "C.UTF-8" };
}

function chromiumOptions(executablePath, { app, url }) {
    const args = [...chromiumSwitches(), "--window-position=0,0", "--window-size=1024,700", "--ozone-platform=x11"];
    // An app's window, of the kind that the installed page opens in: no
    // tabs, no bars, and no key that the browser keeps from the page.
    if (app) args.push(`--app=${url}`);
    return { executablePath, headless: false, args, env: onTheXServer() };
}

function firefoxOptions(executablePath) {
    return {
        browser: "firefox",
        executablePath,
        headless: false,
        args: ["--width=1024", "--height=700"],
        env: { ...onTheXServer(), MOZ_ENABLE_WAYLAND: "0" },
    };
}

let xServer;
let server;
let siteUrl;

// Xvfb on the first free display, which it names on a pipe.
async function startXServer() {
    const child = spawn(xvfb, ["-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x800x24"], {
        stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    const display = await new Promise((resolve, reject) => {
        let said = "";
        child.stdio[3].on("data", (chunk) => {
            said += chunk;
            if (said.includes("\n")) resolve(`:${said.trim()}`);
        });
        child.on("exit", () => reject(new Error("Xvfb ended")));
    });
    process.env.DISPLAY = display;
    return child;
}

before(async () => {
    xServer = await startXServer();
    server = await startStaticServer(process.env.FRAGMARK_SITE);
    siteUrl = server.url;
});

after(async () => {
    await server?.close();
    xServer?.kill();
});

// Real keys, by xdotool's names, to the window that has the X server's focus.
function keys(...names) {
    execFileSync(xdotool, ["key", "--delay", "30", ...names]);
}

function typeText(text) {
    execFileSync(xdotool, ["type", "--delay", "30", text]);
}

// The browser's window whose title starts with `title`, given the keyboard.
async function focusWindow(title) {
    const deadline = Date.now() + ANSWER_MS;
    for (;;) {
        try {
            const found = execFileSync(xdotool, ["search", "--onlyvisible", "--name", `^${title}`], { encoding: "utf8" });
            const window = found.trim().split("\n").at(-1);
            // A click in the middle of the window, as a player's, gives it the keyboard.
            execFileSync(xdotool, ["windowfocus", "--sync", window]);
            execFileSync(xdotool, ["mousemove", "--window", window, "500", "400", "click", "1"]);
            return window;
        } catch (error) {
            if (Date.now() > deadline) throw error;
            await sleep(100);
        }
    }
}

// The row that the cursor is on, up to the cursor.
function cursorRow(page) {
    return page.evaluate(async () => {
        const buffer = (await import("./console.js")).terminal.buffer.active;
        return buffer.getLine(buffer.baseY + buffer.cursorY).translateToString(false, 0, buffer.cursorX);
    });
}

// Waits for the program to wait at `label`: the row above the cursor's.  An
// app's window may still be on its blank page, which has no console.
function waitForLabel(page, label) {
    return page.waitForFunction(
        async (wanted) => {
            if (!document.getElementById("console")) return false;
            const buffer = (await import("./console.js")).terminal.buffer.active;
            const row = buffer.baseY + buffer.cursorY - 1;
            return row >= 0 && buffer.getLine(row).translateToString().trimEnd() === wanted;
        },
        { timeout: ANSWER_MS },
        label,
    );
}

async function assertCursorRow(page, expected, after) {
    const deadline = Date.now() + ANSWER_MS;
    let shown = await cursorRow(page);
    while (shown !== expected && Date.now() < deadline) {
        await sleep(50);
        shown = await cursorRow(page);
    }
    assert.equal(shown, expected, `the typed line after ${after}`);
}

// (keys pressed, the line that the console then shows): every key that the
// page's instructions and manual name for editing a line, in turn, after
// "12 34" is typed at the first label; then 10 and Enter, and Ctrl-D.
const EDITING = [
    [["ctrl+BackSpace"], "12 "],
    [["alt+BackSpace"], ""],
    [["5", "space", "6", "7"], "5 67"],
    [["BackSpace"], "5 6"],
    [["Tab"], "5 6     "],
    [["ctrl+u"], ""],
];

// Opens the site in a window of its own, in a tab or as an app's window,
// gives that window the keyboard, and waits for the program to ask for the
// first score, as a player does before typing.
async function openWindow(executable, options, { app = false, throttled = false } = {}) {
    const browser = await puppeteer.launch(options(executable, { app, url: siteUrl }));
    const [page] = await browser.pages();
    if (throttled) await throttle(page);
    if (!app) await page.goto(siteUrl);
    await waitForLabel(page, "first :");
    await focusWindow("Fragmark");
    return { browser, page };
}

for (const [name, executable, options, throttled] of BROWSERS) {
    test(`in a ${name} tab, real editing keys edit the line, and the tab stays`, async () => {
        const { browser, page } = await openWindow(executable, options, { throttled });
        try {
            typeText("12 34");
            await assertCursorRow(page, "12 34", "typing 12 34");
            for (const [pressed, line] of EDITING) {
                keys(...pressed);
                await assertCursorRow(page, line, pressed.join(" "));
                assert.equal((await browser.pages()).length, 1, `the tabs after ${pressed}`);
            }
            keys("1", "0", "Return");
            await waitForLabel(page, "second:");
            keys("ctrl+d");
            await page.waitForFunction(() => document.title === "Inactive Fragmark", { timeout: ANSWER_MS });
            assert.equal((await browser.pages()).length, 1, "the tabs after Ctrl-D");
        } finally {
            await browser.close();
        }
    });
}

// (what is typed before Ctrl-W, whether closing asks first): nothing is lost
// before the first key, nor once the run has ended.  A whole run is three
// scores and Enter.
const CLOSING = [
    ["nothing", "", false],
    ["part of a line", "12 34", true],
    ["a whole run", "1 2 3", false],
];

for (const [name, executable, options, throttled] of BROWSERS) {
    for (const [typed, text, asks] of CLOSING) {
        test(`in a ${name} tab, Ctrl-W is the browser's: with ${typed} typed, it ${asks ? "asks first" : "closes the tab"}`, async () => {
            const { browser, page } = await openWindow(executable, options, { throttled });
            try {
                if (text) typeText(text);
                if (typed === "a whole run") {
                    keys("Return");
                    await page.waitForFunction(() => document.title === "Inactive Fragmark", { timeout: ANSWER_MS });
                } else if (text) {
                    await assertCursorRow(page, text, `typing ${text}`);
                }
                const closed = new Promise((resolve) => {
                    page.once("dialog", (dialog) => resolve(dialog));
                    page.once("close", () => resolve("closed"));
                    browser.once("disconnected", () => resolve("closed"));
                });
                keys("ctrl+w");
                const outcome = await closed;
                if (!asks) {
                    assert.equal(outcome, "closed", "the tab closes without a question");
                    return;
                }
                assert.equal(outcome.type?.(), "beforeunload", "the question before closing");
                await outcome.dismiss();
                await assertCursorRow(page, text, "Ctrl-W, and staying");
                assert.equal((await browser.pages()).length, 1, "the tabs after staying");
            } finally {
                await browser.close();
            }
        });
    }
}

test("in the app's own Chromium window, Ctrl-W erases a word, and the window stays", async () => {
    const [, executable, options, throttled] = BROWSERS[0];
    const { browser, page } = await openWindow(executable, options, { app: true, throttled });
    try {
        typeText("12 34");
        await assertCursorRow(page, "12 34", "typing 12 34");
        keys("ctrl+w");
        await assertCursorRow(page, "12 ", "Ctrl-W");
        keys("ctrl+w");
        await assertCursorRow(page, "", "Ctrl-W again");
        assert.equal((await browser.pages()).length, 1, "the windows after Ctrl-W");
    } finally {
        await browser.close();
    }
});
