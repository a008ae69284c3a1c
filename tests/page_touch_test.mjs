// SPDX-License-Identifier: MIT
// Touch screens, in headless Chromium: every way a touch keyboard enters text
// into the touch field, its End input and its digits, the taps that keep
// the keyboard up, and the label answered kept in sight above it.
import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";
import { ANSWER_MS } from "./support/browsers.mjs";
import {
    assertScreen,
    browser,
    END,
    finalRows,
    LABELS,
    lastScreen,
    openPage,
    phone,
    PHONE_PORTRAIT,
    press,
    screenAt,
    typeLine,
    usePage,
} from "./support/page.mjs";

usePage();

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
    test(`touch typing: ${name}, then Enter`, async () => {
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

test("touch typing: End input does what Ctrl-D does", async () => {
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

test("the touch field: digits first, every character of a score typable, no zoom", async () => {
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
    test(`on a phone, the touch field has the focus after ${name}`, async () => {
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
    test(`with the keyboard up on ${name}, the label answered and the typed line stay in sight`, async () => {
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
    test(`with the keyboard up on ${name}, the label scrolled away comes back in sight when the field is focused`, async () => {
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

// Scores that begin alike: what the field typed into the console for the
// last line must not be taken for part of the next.
test("touch typing: 10, then 15 and 16, each read whole", async () => {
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

test("a tap inside the touch field puts the caret where it was tapped", async () => {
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
