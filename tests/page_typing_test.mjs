// SPDX-License-Identifier: MIT
// Typing and editing, as a player types into the page in headless Chromium:
// every session of the table with its editing keys, typing ahead of the
// program's start, lines longer than a read, Tab and Escape, and clicks
// beside the console that must lose no key typed next.
import assert from "node:assert/strict";
import { test } from "node:test";
import {
    AHEAD,
    assertScreen,
    browser,
    DESKTOP,
    END,
    finalRows,
    layoutOf,
    openPage,
    PHONE_PORTRAIT,
    playSession,
    press,
    screenAt,
    usePage,
} from "./support/page.mjs";

usePage();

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

for (const session of SESSIONS) {
    const [name] = session;
    test(name, () => playSession(session, name === "one score per line" ? "browser-session.png" : undefined));
}

// xterm.js with a screen reader layer that never draws its rows.
const SCREEN_READER_ROWS_DRAWN = "_renderRows(e,i){let r=this._terminal.buffer,";

test("the program does not wait for the screen reader's rows: with none drawn, the first label is shown", async () => {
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

test("while a run waits, Tab types a tab, and Escape then Tab leaves", async () => {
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
        test(`a ${viewport.hasTouch ? "tap" : "click"} on ${where} on ${screenName} loses no key typed next`, async () => {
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

// Ways a player moves the keyboard's focus out of the console on the desktop,
// and the places then clicked: Shift+Tab lands on the licences' links, in
// the instructions.
const FOCUS_MOVED_AWAY = [
    ["Escape, then Tab", ["Escape", "Tab"], CLICKS_BESIDE],
    ["Escape, then Shift+Tab", ["Escape", "Shift+Tab"], CLICKS_BESIDE.filter(([where]) => where === "the instructions' text")],
];

for (const [moved, keys, places] of FOCUS_MOVED_AWAY) {
    for (const [where, point] of places) {
        test(`after ${moved}, a click on ${where} gives the console the keys again`, async () => {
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
