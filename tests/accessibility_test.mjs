// SPDX-License-Identifier: MIT
// The page as its accessibility tree gives it to a screen reader, read with
// the DevTools protocol in headless Chromium, on the desktop and on a phone:
// the console a named region, the language given, the licences linked; the
// console's own text from the first, a screen reader's rows over the rows
// that show them, through a run and after Play again; the box typed into is
// named for what it is as the focus lands on it, and for the score asked
// for once a screen reader has been told the question; the end is
// announced, after the exchange, and nothing of it is left after Play
// again; then nothing of the finished console can take the focus, by Tab or
// by a click, and the page's text can be selected again.
import assert from "node:assert/strict";
import { test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { ANSWER_MS } from "./support/browsers.mjs";
import {
    assertScreen,
    browser,
    DESKTOP,
    END,
    finalRows,
    openPage,
    PHONE_PORTRAIT,
    press,
    screenAt,
    typeLine,
    usePage,
    waitForPlayAgain,
} from "./support/page.mjs";

const END_IN_WORDS = "Inactive Fragmark";
const CLOSING_LINE = "Questions or comments email me at";
const FIRST_LINE = `Fragmark v${process.env.FRAGMARK_VERSION}`;
const CONSOLE_NAME = "Fragmark console";

usePage();

const SCREENS = [["the desktop", DESKTOP], ["a phone", PHONE_PORTRAIT]];

// What the page's live region is given, in order, and the box's name each
// time it changes, with what the region had been given by then.
async function observeWhatIsTold(page) {
    await page.evaluateOnNewDocument(() => {
        window.announced = [];
        window.names = [];
        new MutationObserver((changes) => {
            for (const change of changes) {
                if (change.target.id === "console-speech") {
                    for (const added of change.addedNodes) window.announced.push(added.textContent);
                }
                if (change.attributeName === "aria-label" && change.target.classList.contains("xterm-helper-textarea")) {
                    window.names.push([change.target.getAttribute("aria-label"), window.announced.join("")]);
                }
            }
        }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["aria-label"] });
    });
}

// A page in a context of its own, what it tells a screen reader observed.
async function openObservedPage(viewport) {
    const context = await browser.createBrowserContext();
    const { page, problems } = await openPage({ viewport, context, beforeLoading: observeWhatIsTold });
    return { context, page, problems };
}

// Every node of the accessibility tree that a screen reader gets.
async function accessibilityTree(page) {
    const session = await page.createCDPSession();
    const { nodes } = await session.send("Accessibility.getFullAXTree");
    await session.detach();
    const byId = new Map(nodes.map((node) => [node.nodeId, node]));
    const properties = (node) =>
        Object.fromEntries((node.properties ?? []).map((property) => [property.name, property.value.value]));
    // A node in a live region has the region's politeness.
    const live = (node) => {
        for (let at = node; at; at = byId.get(at.parentId)) {
            if (properties(at).live) return properties(at).live;
        }
        return undefined;
    };
    return nodes
        .filter((node) => !node.ignored)
        .map((node) => ({ role: node.role?.value, name: node.name?.value ?? "", ...properties(node), live: live(node) }));
}

// Waits for the tree to hold what `wanted` finds in it, and gives that.
async function waitForTree(page, wanted, what) {
    const deadline = Date.now() + ANSWER_MS;
    let found;
    let nodes;
    while (Date.now() < deadline) {
        nodes = await accessibilityTree(page);
        found = wanted(nodes);
        if (found) return found;
        await sleep(50);
    }
    assert.fail(`${what}; the tree's text boxes: ${JSON.stringify(nodes.filter((node) => node.role === "textbox"))}`);
}

// Waits for the program to wait at `label`: the row below it is the cursor's.
function waitForLabel(page, label) {
    return page.waitForFunction(
        async (wanted) => {
            const { terminal } = await import("./console.js");
            const buffer = terminal.buffer.active;
            const row = buffer.baseY + buffer.cursorY - 1;
            return row >= 0 && buffer.getLine(row).translateToString().trimEnd() === wanted;
        },
        { timeout: ANSWER_MS },
        label,
    );
}

const focusedTextbox = (name) => (nodes) =>
    nodes.find((node) => node.role === "textbox" && node.focused && node.name === name);

// What has the focus: an id, or the console's box by its class.
const focused = (page) => page.evaluate(() => document.activeElement.id || document.activeElement.className || "body");

for (const [screen, viewport] of SCREENS) {
    const touch = Boolean(viewport.hasTouch);

    test(`on ${screen}, the box typed into is named for the score asked for, and the end is announced after the exchange`, async () => {
        const { context, page, problems } = await openObservedPage(viewport);
        for (const [score, game, label] of [["10", "first", "first :"], ["20", "second", "second:"], ["30", "third", "third :"]]) {
            await waitForLabel(page, label);
            if (touch && game === "first") await page.tap("#touch-line");
            await waitForTree(page, focusedTextbox(`Frags of the ${game} game`), `the box named for the ${game} game`);
            await typeLine(page, touch, score);
        }
        const notice = await waitForTree(
            page,
            (nodes) => nodes.find((node) => node.role === "StaticText" && node.name.trimEnd().endsWith(END_IN_WORDS) && node.live === "assertive"),
            "the end announced",
        );
        assert.ok(notice, "the end, in a live region");
        const announced = (await page.evaluate(() => window.announced)).join("");
        assert.ok(
            announced.trimEnd().endsWith(END_IN_WORDS) && announced.indexOf(CLOSING_LINE) < announced.indexOf(END_IN_WORDS),
            `the closing line first, then the end: ${JSON.stringify(announced)}`,
        );
        assert.equal(announced.split(END_IN_WORDS).length, 2, "said once");

        // Play again: a new run, named for its first score, and nothing of the end left.
        await (touch ? page.tap("#play-again") : page.keyboard.press("Enter"));
        await waitForLabel(page, "first :");
        await waitForTree(page, focusedTextbox("Frags of the first game"), "the box named for the first game again");
        assert.doesNotMatch(await page.$eval("#console-speech", (region) => region.textContent), /KPG|Inactive/, "the end after Play again");
        assert.deepEqual(problems, []);
        await context.close();
    });

    test(`on ${screen}, the box is named for what it is as the focus lands on it, and asks the first game's frags once the introduction is told`, async () => {
        const { context, page, problems } = await openObservedPage(viewport);
        const box = touch ? "touch-line" : "xterm-helper-textarea";
        // The first name that the tree gives the box with the focus.
        const landed = await waitForTree(page, (nodes) => nodes.find((node) => node.role === "textbox" && node.focused), "the focus");
        assert.equal(landed.name, CONSOLE_NAME, `the box as the focus lands on it (${box})`);
        await waitForLabel(page, "first :");
        await waitForTree(page, focusedTextbox("Frags of the first game"), "the box named for the first game");
        const names = await page.evaluate(() => window.names);
        const [name, told] = names.find(([named]) => named !== CONSOLE_NAME) ?? [];
        assert.equal(name, "Frags of the first game", `the box's first question: ${JSON.stringify(names)}`);
        assert.ok(told.includes(FIRST_LINE) && told.trimEnd().endsWith("first :"), `told when the box first asks: ${JSON.stringify(told)}`);
        assert.deepEqual(problems, []);
        await context.close();
    });

    test(`on ${screen}, nothing of the finished console takes the focus, by Tab or by a click`, async () => {
        const { context, page, problems } = await openObservedPage(viewport);
        // Once the console is there to type into, as a player sees it.
        await waitForLabel(page, "first :");
        if (touch) await page.tap("#touch-line");
        await typeLine(page, touch, "10 20 30");
        await page.waitForFunction(() => document.activeElement.id === "play-again", { timeout: ANSWER_MS });
        const boxes = (await accessibilityTree(page)).filter((node) => node.role === "textbox");
        assert.deepEqual(boxes.filter((node) => node.focusable), [], "a text box that can take the focus at the end");

        // Round the page with Tab, both ways: Play again, the links, and back.
        for (const key of ["Tab", "Shift+Tab"]) {
            await page.focus("#play-again");
            const reached = [];
            for (let step = 0; step < 8; step += 1) {
                if (key === "Tab") await page.keyboard.press("Tab");
                else {
                    await page.keyboard.down("Shift");
                    await page.keyboard.press("Tab");
                    await page.keyboard.up("Shift");
                }
                reached.push(await focused(page));
            }
            assert.deepEqual(
                reached.filter((element) => /xterm-helper-textarea|touch-line|letters|end-input/.test(element)),
                [],
                `${key} from Play again reaches: ${reached}`,
            );
        }

        // A click or tap on the finished console, and on the page beside it.
        for (const selector of [".xterm-screen", "main > p"]) {
            await page.focus("#play-again");
            const box = await page.$eval(selector, (element) => {
                const { left, top, width, height } = element.getBoundingClientRect();
                return { x: left + width / 2, y: top + height / 2 };
            });
            if (touch) await page.touchscreen.tap(box.x, box.y);
            else await page.mouse.click(box.x, box.y);
            assert.doesNotMatch(await focused(page), /xterm-helper-textarea|touch-line/, `the focus after a click on ${selector}`);
        }
        assert.deepEqual(problems, []);
        await context.close();
    });
}

test("after the end, dragging selects the page's text", async () => {
    const { context, page, problems } = await openObservedPage(DESKTOP);
    await waitForLabel(page, "first :");
    await page.keyboard.type("10 20 30");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.activeElement.id === "play-again", { timeout: ANSWER_MS });
    const line = await page.$eval("main > p", (text) => {
        const range = document.createRange();
        range.selectNodeContents(text);
        const { left, top, width } = range.getBoundingClientRect();
        return { left: left + 1, right: left + width - 1, y: top + 4 };
    });
    await page.mouse.move(line.left, line.y);
    await page.mouse.down();
    await page.mouse.move(line.right, line.y, { steps: 10 });
    await page.mouse.up();
    const selected = await page.evaluate(() => getSelection().toString());
    assert.match(selected, /Type each score and press Enter/, "the instructions, selected by a drag");
    assert.deepEqual(problems, []);
    await context.close();
});

test("the console has the keyboard focus and a screen reader's text on load", async () => {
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
        FIRST_LINE,
    );
    assert.deepEqual(problems, []);
    await page.close();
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
    test(`on ${name}: the console a named region, the touch controls only on touch screens, the language given, the licences linked`, async () => {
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

test("a screen reader reads the whole exchange, each row where the screen shows it, and the new run after Play again", async () => {
    const { page, problems } = await openPage();
    const final = finalRows(20, ["10", "20", "30"]);
    await assertScreen(page, screenAt(final, 0), "loading");
    await assertReadAloud(page, screenAt(final, 0), "loading");
    await press(page, ["10", "Enter", "20", "Enter", "30", "Enter"]);
    await assertScreen(page, screenAt(final, END), "the exchange");
    await assertReadAloud(page, screenAt(final, END), "the exchange");
    await waitForPlayAgain(page);
    await page.keyboard.press("Enter");
    await assertScreen(page, screenAt(final, 0), "Play again");
    await assertReadAloud(page, screenAt(final, 0), "Play again");
    assert.deepEqual(problems, []);
    await page.close();
});
