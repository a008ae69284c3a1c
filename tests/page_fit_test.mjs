// SPDX-License-Identifier: MIT
// The screen and its fit, in headless Chromium: the console on phones, tablets
// and the desktop, filled and centred, turned, in short windows, and the
// fit's promise over boxes of every size at every pixel ratio.
import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";
import { ANSWER_MS } from "./support/browsers.mjs";
import {
    assertEndInSight,
    assertFitted,
    assertScreen,
    browser,
    DESKTOP,
    END,
    finalRows,
    layoutOf,
    LEGIBLE_FONT,
    measureConsole,
    openPage,
    phone,
    PHONE_PORTRAIT,
    press,
    screenAt,
    typeLine,
    usePage,
    WIDEST_LINE,
} from "./support/page.mjs";

usePage();

// The page on screens of every size: phones, a tablet, the desktop.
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

for (const [name, viewport, fullWidth, least] of SCREENS) {
    test(`the whole exchange on ${name}`, async () => {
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

for (const viewport of DESKTOP_SCREENS) {
    const size = `${viewport.width}x${viewport.height}`;
    const ratio = viewport.deviceScaleFactor;
    const name = ratio ? `${size} at a ratio of ${ratio}` : size;
    test(`the console fills a ${name} desktop screen, centred, the title over it`, async () => {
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

// The terminal's columns and font size.
function consoleSizeOf(page) {
    return page.evaluate(async () => {
        const { terminal } = await import("./console.js");
        return { columns: terminal.cols, fontSize: terminal.options.fontSize };
    });
}

test("turning a phone fits the console to the screen again", async () => {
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

// The fit's promise, over boxes of many sizes at many pixel ratios: 80
// columns at the largest font, in tenths of a pixel, at which the 25 rows fit
// the box, as a terminal really draws them; never below 12 px, where fewer
// columns, as many as fit, but at least the widest line's 54, at the largest
// font at which those fit.  (ratio, widths, heights of the room for the rows)
const FIT_RATIOS = [1, 1.25, 1.5, 1.75, 2, 2.625, 3];
const FIT_WIDTHS = [320, 352, 375, 390, 396, 412, 480, 582, 586, 768, 1018, 1276, 1366, 1916, 2552];
const FIT_HEIGHTS = [250, 350, 437, 600, 721, 1000, 1333];

for (const ratio of FIT_RATIOS) {
    test(`the fit keeps its promise in boxes of every size at a pixel ratio of ${ratio}`, async () => {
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
    test(`in a short ${name} desktop window nothing overlaps, and the page scrolls`, async () => {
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
