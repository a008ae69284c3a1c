// SPDX-License-Identifier: MIT
// The page as its accessibility tree gives it to a screen reader, read with
// the DevTools protocol in headless Chromium, on the desktop and on a phone:
// the box typed into is named for what it is as the focus lands on it, and
// for the score asked for once a screen reader has been told the question;
// the end is announced, after the exchange; then nothing of the finished
// console can take the focus, by Tab or by a click, and the page's text can
// be selected again.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { ANSWER_MS, browserOrSkip, chromiumSwitches, startServer, throttle } from "./browsers.mjs";

const END_IN_WORDS = "Inactive Fragmark";
const CLOSING_LINE = "Questions or comments email me at";
const FIRST_LINE = `Fragmark v${process.env.FRAGMARK_VERSION}`;
const CONSOLE_NAME = "Fragmark console";

const executable = browserOrSkip("chromium", "FRAGMARK_CHROMIUM");
const packages = createRequire(path.join(process.env.FRAGMARK_WEB_PACKAGES, "package.json"));
const puppeteer = packages("puppeteer-core");

let server;
let siteUrl;
let browser;

before(async () => {
    ({ child: server, url: siteUrl } = await startServer(process.env.FRAGMARK_SITE));
    browser = await puppeteer.launch({ executablePath: executable, headless: true, args: chromiumSwitches() });
});

after(async () => {
    await browser?.close();
    server?.kill();
});

const DESKTOP = { width: 1280, height: 800 };
const PHONE = { width: 360, height: 640, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
const SCREENS = [["the desktop", DESKTOP], ["a phone", PHONE]];

async function openPage(viewport) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await throttle(page);
    await page.setViewport(viewport);
    const problems = [];
    page.on("pageerror", (error) => problems.push(String(error)));
    page.on("console", (message) => {
        if (message.type() === "error" || message.type() === "warn") problems.push(message.text());
    });
    // What the page's live region is given, in order, and the box's name
    // each time it changes, with what the region had been given by then.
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
    await page.goto(siteUrl);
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

// Types a line as a player does: into the touch field on a touch screen.
async function typeLine(page, touch, text) {
    if (touch) await page.tap("#touch-line");
    await page.keyboard.type(text);
    await page.keyboard.press("Enter");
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
        const { context, page, problems } = await openPage(viewport);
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
        const { context, page, problems } = await openPage(viewport);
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
        const { context, page, problems } = await openPage(viewport);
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
    const { context, page, problems } = await openPage(DESKTOP);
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
