// SPDX-License-Identifier: MIT
// How soon the page shows its first label, and its second after 10 and Enter
// typed at once, against an empty page's load event: in headless Chromium,
// Firefox, and Chromium with its processor slowed 4 times, each run a cold
// start of a fresh browser with a fresh profile, the two pages taking turns.
// Also when the program is compiled and the terminal opened, the first
// label's two prerequisites, and when the screen reader's live region first
// has words.  It prints
// min/median/max and the ratios of the medians; no figure fails.
//
//   node bench/page_bench.mjs [SITE] [--runs N]   (default: build/wasm/site, 10 runs)
//
// The npm packages are the build's (FRAGMARK_WEB_PACKAGES, by default
// web/node_modules in the build folder above SITE); the browsers are Debian's
// chromium and firefox-esr (or FRAGMARK_CHROMIUM and FRAGMARK_FIREFOX).
import { accessSync, constants, mkdtempSync, rmSync, symlinkSync, writeFileSync, mkdirSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { readFile } from "node:fs/promises";

const ROOT = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const args = process.argv.slice(2);
const runsAt = args.indexOf("--runs");
const RUNS = runsAt >= 0 ? Number(args.splice(runsAt, 2)[1]) : 10;
const SITE = path.resolve(args[0] ?? path.join(ROOT, "build", "wasm", "site"));
const PACKAGES = process.env.FRAGMARK_WEB_PACKAGES ?? path.join(SITE, "..", "web", "node_modules");
const VIEWPORT = { width: 1280, height: 800 };
const ANSWER_MS = 30000;
const TYPED = "10\n";

const puppeteer = createRequire(path.join(PACKAGES, "package.json"))("puppeteer-core");

function findExecutable(name, setting) {
    if (process.env[setting]) return process.env[setting];
    for (const folder of (process.env.PATH ?? "").split(path.delimiter)) {
        try {
            accessSync(path.join(folder, name), constants.X_OK);
            return path.join(folder, name);
        } catch {
            // not in this folder
        }
    }
    if (process.env.CI === "true") throw new Error(`${name} is required on CI but was not found`);
    console.log(`skipped: ${name} is not installed (or set ${setting})`);
    process.exit(0);
}

const chromium = findExecutable("chromium", "FRAGMARK_CHROMIUM");
const firefox = findExecutable("firefox-esr", "FRAGMARK_FIREFOX");
const chromiumArgs = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", ...(process.getuid?.() === 0 ? ["--no-sandbox"] : [])];

// (name, how puppeteer starts the browser, the processor's slowdown)
const CASES = [
    ["Chromium", { executablePath: chromium, headless: true, args: chromiumArgs }, 1],
    ["Firefox", { browser: "firefox", executablePath: firefox, headless: true }, 1],
    ["Chromium, CPU x4", { executablePath: chromium, headless: true, args: chromiumArgs }, 4],
];

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8", ".wasm": "application/wasm", ".png": "image/png", ".ico": "image/vnd.microsoft.icon",
    ".webmanifest": "application/manifest+json", ".txt": "text/plain; charset=utf-8" };

// One static server for both: the site under /site/, an empty page under /empty/.
const folder = mkdtempSync(path.join(tmpdir(), "fragmark-page-bench-"));
symlinkSync(SITE, path.join(folder, "site"));
mkdirSync(path.join(folder, "empty"));
writeFileSync(path.join(folder, "empty", "index.html"), '<!DOCTYPE html>\n<html lang="en"><meta charset="utf-8"><title>Empty</title></html>\n');
const server = createServer(async (request, response) => {
    const name = new URL(request.url, "http://host").pathname.replace(/\/$/, "/index.html");
    try {
        const body = await readFile(path.join(folder, path.normalize(name)));
        response.writeHead(200, { "Content-Type": TYPES[path.extname(name)] ?? "application/octet-stream" }).end(body);
    } catch {
        response.writeHead(404).end();
    }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// Kept in the page from its start: when the program's module is compiled,
// when the terminal's rows are first on the page, when each label is first in the terminal's rows, and when the live region
// first has words, in ms from navigation start.
function watchThePage() {
    window.benchTimes = {};
    const mark = (name) => (window.benchTimes[name] ??= performance.now());
    const compile = WebAssembly.compile;
    WebAssembly.compile = (...args) => compile.apply(WebAssembly, args).then((module) => (mark("compiled"), module));
    new MutationObserver(() => {
        const rows = document.querySelector(".xterm-rows");
        if (rows) {
            mark("opened");
            const text = rows.textContent;
            if (text.includes("first :")) mark("first");
            if (text.includes("second:")) mark("second");
        }
        if (document.getElementById("console-speech")?.textContent.trim()) mark("told");
    }).observe(document, { subtree: true, childList: true, characterData: true });
}

async function openFresh(launch, slowdown) {
    const browser = await puppeteer.launch({ ...launch, defaultViewport: VIEWPORT });
    const [page] = await browser.pages();
    if (slowdown > 1) {
        const session = await page.createCDPSession();
        await session.send("Emulation.setCPUThrottlingRate", { rate: slowdown });
    }
    return { browser, page };
}

async function measurePage(launch, slowdown) {
    const { browser, page } = await openFresh(launch, slowdown);
    try {
        await page.evaluateOnNewDocument(watchThePage);
        await page.goto(`${origin}/site/`, { waitUntil: "domcontentloaded" });
        // Typed at once, as soon as the console has the keyboard.
        await page.waitForFunction(() => document.activeElement?.classList.contains("xterm-helper-textarea"), { timeout: ANSWER_MS, polling: "raf" });
        await page.keyboard.type(TYPED);
        await page.waitForFunction(
            () => window.benchTimes.second !== undefined && (window.benchTimes.told !== undefined || !document.getElementById("console-speech")),
            { timeout: ANSWER_MS },
        );
        return await page.evaluate(() => ({ ...window.benchTimes, load: performance.getEntriesByType("navigation")[0].loadEventStart }));
    } finally {
        await browser.close();
    }
}

async function measureEmpty(launch, slowdown) {
    const { browser, page } = await openFresh(launch, slowdown);
    try {
        await page.goto(`${origin}/empty/`, { waitUntil: "load" });
        await page.waitForFunction(() => performance.getEntriesByType("navigation")[0].loadEventEnd > 0, { timeout: ANSWER_MS });
        return { load: await page.evaluate(() => performance.getEntriesByType("navigation")[0].loadEventStart) };
    } finally {
        await browser.close();
    }
}

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const spread = (values) => `${Math.min(...values).toFixed(0)} / ${median(values).toFixed(0)} / ${Math.max(...values).toFixed(0)}`;

try {
    console.log(`The page at ${SITE}, ${RUNS} cold runs of each, in ms from navigation start, min / median / max`);
    for (const [name, launch, slowdown] of CASES) {
        const page = [];
        const empty = [];
        for (let run = 0; run < RUNS; run += 1) {
            // Taking turns, so that what else the machine does weighs on both alike.
            page.push(await measurePage(launch, slowdown));
            empty.push(await measureEmpty(launch, slowdown));
        }
        const column = (key, runs) => runs.map((times) => times[key]);
        const emptyLoad = median(column("load", empty));
        console.log(`\n${name}`);
        console.log(`  empty page, load event          ${spread(column("load", empty))}`);
        console.log(`  page, load event                ${spread(column("load", page))}`);
        for (const [key, what] of [["compiled", "program compiled"], ["opened", "terminal opened"], ["first", "first label shown"], ["second", "second label, 10 and Enter typed at once"], ["told", "first words in the live region"]]) {
            const times = column(key, page);
            if (times.includes(undefined)) continue;
            console.log(`  ${what.padEnd(40)} ${spread(times)}   ${(median(times) / emptyLoad).toFixed(1)} times the empty page's load`);
        }
    }
} finally {
    server.close();
    rmSync(folder, { recursive: true, force: true });
}
