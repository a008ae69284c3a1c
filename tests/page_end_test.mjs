// SPDX-License-Identifier: MIT
// The end of a run and Play again, in headless Chromium: nothing typed once the
// run has ended, the title bar marked inactive, and Play again starting a new
// run from nothing, on the desktop and on a phone.
import assert from "node:assert/strict";
import { test } from "node:test";
import { ANSWER_MS } from "./support/browsers.mjs";
import {
    assertScreen,
    browser,
    END,
    finalRows,
    lastScreen,
    openPage,
    paste,
    PHONE_PORTRAIT,
    press,
    screenAt,
    typeLine,
    usePage,
    waitForPlayAgain,
} from "./support/page.mjs";

usePage();

// Text inserted, as an emoji picker or a voice keyboard inserts it, in the
// same moment as the title says that the run has ended.
test("text inserted just as the run ends is typed nowhere: the finished console stays, and closing asks nothing", async () => {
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

test("Play again starts a new run, with the console's focus", async () => {
    const { page, problems } = await openPage();
    const final = finalRows(0, []);
    await assertScreen(page, screenAt(final, 0), "loading");
    assert.equal(await page.$eval("#play-again", (button) => button.hidden), true, "Play again while a run waits");
    await press(page, ["Control+D"]);
    await assertScreen(page, screenAt(final, END), "Ctrl-D");
    assert.equal(await page.title(), "Inactive Fragmark");
    await waitForPlayAgain(page);
    const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.className);
    await page.keyboard.press("Enter");
    await assertScreen(page, screenAt(finalRows(20, ["10", "20", "30"]), 0), "Play again");
    assert.equal(await page.title(), "Fragmark");
    assert.match(await focused(), /xterm-helper-textarea/, "the console after Play again");
    assert.equal(await page.$eval("#play-again", (button) => button.hidden), true);
    await press(page, ["10", "Enter", "20", "Enter", "30", "Enter"]);
    await assertScreen(page, screenAt(finalRows(20, ["10", "20", "30"]), END), "the second run");
    assert.equal(await page.title(), "Inactive Fragmark");
    assert.deepEqual(problems, []);
    await page.close();
});

// Whether each of the controls that typing goes through takes input.
function inputControls(page) {
    return page.evaluate(() => ({
        consoleReadOnly: document.querySelector(".xterm-helper-textarea").readOnly,
        touchControlsDisabled: ["touch-line", "letters", "end-input"].map((id) => document.getElementById(id).disabled),
    }));
}

test("Play again starts from nothing: no line typed ahead, no line half typed", async () => {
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

test("on a phone, Play again starts the touch field afresh: no line half typed in it, digits again", async () => {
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

test("the title bar is marked inactive at the end, in its colours too, and active again after Play again", async () => {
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
