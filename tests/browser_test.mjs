// SPDX-License-Identifier: MIT
// The site as a player meets it: served as plain static files and played in
// headless Chromium, the screen read back from the terminal's buffer. With the
// argument "firefox", the typical session is played in Firefox instead.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { accessSync, constants, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

const SKIP = 77; // CTest's SKIP_RETURN_CODE for the test scripts
const QUIET_MS = 300; // how long "nothing more comes" is watched
const ANSWER_MS = 10000; // generous, for slow or loaded machines
const END = 3; // a step that ends the run, after the three labels 0 to 2

function findExecutable(name) {
    for (const folder of (process.env.PATH ?? "").split(path.delimiter)) {
        const candidate = path.join(folder, name);
        try {
            accessSync(candidate, constants.X_OK);
            return candidate;
        } catch {
            // not in this folder
        }
    }
    return undefined;
}

// Each browser: its command on PATH, the setting that names it instead, and
// how puppeteer starts it.
const BROWSERS = {
    chromium: { command: "chromium", setting: "FRAGMARK_CHROMIUM", launch: chromiumLaunch },
    firefox: { command: "firefox-esr", setting: "FRAGMARK_FIREFOX", launch: firefoxLaunch },
};

function chromiumLaunch(executablePath) {
    const args = [
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
    ];
    // Chromium will not start as root with its sandbox.
    if (process.getuid?.() === 0) args.push("--no-sandbox");
    return { executablePath, headless: true, args };
}

// Puppeteer speaks WebDriver BiDi to Firefox, in a fresh profile of its own.
function firefoxLaunch(executablePath) {
    return { browser: "firefox", executablePath, headless: true };
}

const browserName = process.argv[2] ?? "chromium";
const { command, setting, launch } = BROWSERS[browserName];
const executable = process.env[setting] || findExecutable(command);
if (executable === undefined) {
    if (process.env.CI === "true") {
        console.error(`${command} is required on CI but was not found`);
        process.exit(1);
    }
    console.log(`skipped: ${command} is not installed (or set ${setting})`);
    process.exit(SKIP);
}
const packages = createRequire(path.join(process.env.FRAGMARK_WEB_PACKAGES, "package.json"));
const puppeteer = packages("puppeteer-core");

// Written by hand, byte for byte: what the player sees for the scores 10, 20, 30.
const TYPICAL_TRANSCRIPT = readFileSync(new URL("typical-session.out", import.meta.url), "latin1");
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
// line that wraps), without blanks at the ends of rows.
function finalRows(average, echoes) {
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
    return rows;
}

// The 25 rows that show the last of `rows`, once they have scrolled.
function lastScreen(rows) {
    return rows.length > 25 ? rows.slice(-25) : [...rows, ...Array(25 - rows.length).fill("")];
}

// The screen while the program waits at `label`, on the row below it; or at the end.
function screenAt(rows, label) {
    if (label === END) return lastScreen(rows);
    return lastScreen([...rows.slice(0, rows.indexOf(LABELS[label].trimEnd()) + 1), ""]);
}

const KEYS = new Set(["Enter", "Backspace", "Tab"]);

// Lines longer than a read of the module (1,024 bytes), which wrap over 80
// columns: their rows are blank but for the scores.
const LINE_OF_1023 = `${" ".repeat(1018)}10 20`;
const ROWS_OF_1023 = [...Array(12).fill(""), `${" ".repeat(58)}10 20`];
const LINE_OF_1100 = `${" ".repeat(1022)}1234 20 30${" ".repeat(68)}`;
const ROWS_OF_1100 = [...Array(12).fill(""), `${" ".repeat(62)}1234 20 30`, ""];

// (name, average, echoes, steps): each step is what the player types (key
// names or text), then the label at which the program must wait again, or END.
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
];

let server;
let browser;
let siteUrl;

before(async () => {
    server = spawn(
        process.env.PYTHON ?? "python3",
        ["-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", process.env.FRAGMARK_SITE, "0"],
        { stdio: ["ignore", "pipe", "ignore"] },
    );
    siteUrl = await new Promise((resolve, reject) => {
        let said = "";
        server.stdout.on("data", (chunk) => {
            said += chunk;
            const port = /port (\d+)/.exec(said);
            if (port) resolve(`http://127.0.0.1:${port[1]}/`);
        });
        server.on("exit", () => reject(new Error(`the static server ended: ${said}`)));
    });
    browser = await puppeteer.launch(launch(executable));
});

after(async () => {
    await browser?.close();
    server?.kill();
});

async function openPage() {
    const page = await browser.newPage();
    await page.setViewport({ width: 800, height: 560 });
    const problems = [];
    page.on("console", (message) => {
        if (message.type() === "error" || message.type() === "warn") problems.push(message.text());
    });
    page.on("pageerror", (error) => problems.push(String(error)));
    page.on("requestfailed", (request) => problems.push(`failed: ${request.url()}`));
    page.on("response", (response) => {
        if (response.status() >= 400) problems.push(`${response.status()}: ${response.url()}`);
    });
    await page.goto(siteUrl);
    return { page, problems };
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

async function press(page, keys) {
    for (const key of keys) {
        if (key.startsWith("Control+")) {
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

for (const [name, average, echoes, steps] of PLAYED) {
    test(name, async () => {
        const { page, problems } = await openPage();
        const rows = finalRows(average, echoes);
        for (const [keys, label] of steps) {
            assert.equal(await page.title(), "Fragmark", "the title while the program runs");
            await press(page, keys);
            await assertScreen(page, screenAt(rows, label), JSON.stringify(keys));
        }
        assert.equal(await page.title(), "Inactive Fragmark");
        if (name === "one score per line" && process.env.FRAGMARK_BUILD_DIR) {
            await page.screenshot({ path: path.join(process.env.FRAGMARK_BUILD_DIR, SCREENSHOT) });
        }
        await press(page, ["5", "Enter"]);
        await assertScreen(page, screenAt(rows, END), "typing after the end");
        assert.deepEqual(problems, [], "the page's console and requests");
        await page.close();
    });
}

test("the console has the keyboard focus and a screen reader's text on load", { skip: ONLY_TYPICAL }, async () => {
    const { page, problems } = await openPage();
    await assertScreen(page, screenAt(finalRows(20, []), 0), "loading");
    const focus = await page.evaluate(() => document.activeElement?.className ?? "");
    assert.match(focus, /\bxterm-helper-textarea\b/);
    // The screen reader's rows follow the screen a moment later.
    await page.waitForFunction(
        () => /Fragmark v1\.1.*first :/s.test(document.querySelector(".xterm-accessibility-tree")?.textContent),
        { timeout: ANSWER_MS },
    );
    assert.deepEqual(problems, []);
    await page.close();
});
