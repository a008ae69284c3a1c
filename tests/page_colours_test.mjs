// SPDX-License-Identifier: MIT
// The page's colours and zoom, in headless Chromium: the title bar as the
// window's title, in dark, light and forced colours, zoomed in, and with a
// larger default font.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import { ANSWER_MS } from "./support/browsers.mjs";
import {
    assertEndInSight,
    assertFitted,
    assertScreen,
    browser,
    END,
    finalRows,
    launchBrowser,
    layoutOf,
    LEGIBLE_FONT,
    measureConsole,
    openPage,
    press,
    screenAt,
    usePage,
    WIDEST_LINE,
} from "./support/page.mjs";

usePage();

test("the page's heading is the console's title bar, as the window's title", async () => {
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
    test(`in forced colours, ${scheme}: the cursor, the focus, the window's edge and the inactive title stay visible`, async () => {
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
    test(`zooming in on a ${name} screen never makes the console or the instructions smaller`, async () => {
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
test("with a default font of 32 px, the instructions are at least that large, and nothing overlaps", async () => {
    const profile = mkdtempSync(path.join(tmpdir(), "fragmark-profile-"));
    mkdirSync(path.join(profile, "Default"));
    writeFileSync(
        path.join(profile, "Default", "Preferences"),
        JSON.stringify({ webkit: { webprefs: { default_font_size: 32 } } }),
    );
    const large = await launchBrowser({ userDataDir: profile });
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
