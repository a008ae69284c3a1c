// SPDX-License-Identifier: MIT
// What a player's browser downloads, counted by a static server of the
// test's own that logs every request and the bytes it sent: a first visit
// fetches each file once, the offline copy included, from a host that gives
// validators (Last-Modified, ETag) and from one that gives none; a new build
// is fetched whole into an offline copy of its own, which never holds a file
// of the old one.  Played in headless Chromium.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { appendFileSync, cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, utimesSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { ANSWER_MS, browserOrSkip, chromiumSwitches, throttle } from "./support/browsers.mjs";
import { startStaticServer } from "./support/static_server.mjs";


const executable = browserOrSkip("chromium", "FRAGMARK_CHROMIUM");
const packages = createRequire(path.join(process.env.FRAGMARK_WEB_PACKAGES, "package.json"));
const puppeteer = packages("puppeteer-core");

let browser;
before(async () => {
    browser = await puppeteer.launch({ executablePath: executable, headless: true, args: chromiumSwitches() });
});
after(async () => {
    await browser?.close();
});

// A copy of the built site in a folder of its own, every file dated a year
// back, as a host's long unchanged files are: the browser then takes a file
// with a Last-Modified date for fresh, and serves it from its own cache.
function siteCopy() {
    const folder = mkdtempSync(path.join(tmpdir(), "fragmark-downloads-"));
    cpSync(process.env.FRAGMARK_SITE, folder, { recursive: true });
    const yearAgo = Date.now() / 1000 - 365 * 24 * 60 * 60;
    for (const file of readdirSync(folder)) utimesSync(path.join(folder, file), yearAgo, yearAgo);
    return folder;
}

// The page, once its offline copy has been made: the files in each cache.
async function visit(context, url) {
    const page = await context.newPage();
    await throttle(page);
    const problems = [];
    page.on("pageerror", (error) => problems.push(String(error)));
    page.on("console", (message) => {
        if (message.type() === "error") problems.push(message.text());
    });
    await page.goto(url);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: ANSWER_MS });
    return { page, problems };
}

// Each file of the cache `name`, by its path, and the bytes it holds.
function cachedFiles(page, name) {
    return page.evaluate(async (cacheName) => {
        const cache = await caches.open(cacheName);
        const files = {};
        for (const request of await cache.keys()) {
            const response = await cache.match(request);
            files[new URL(request.url).pathname.slice(1)] = Array.from(new Uint8Array(await response.arrayBuffer()));
        }
        return files;
    }, name);
}

// The site's files as the host serves them: index.html is also "./".
function servedFiles(folder) {
    const files = {};
    for (const file of readdirSync(folder, { withFileTypes: true })) {
        if (file.isFile()) files[file.name] = readFileSync(path.join(folder, file.name));
    }
    files[""] = files["index.html"];
    return files;
}

// How often each address was asked for, and what was sent in all.
function tally(log) {
    const requests = {};
    for (const { address } of log) requests[address] = (requests[address] ?? 0) + 1;
    return { requests, bytes: log.reduce((sum, entry) => sum + entry.bytes, 0) };
}

for (const validators of [true, false]) {
    const host = validators ? "a host that gives validators" : "a host that gives no validators";
    test(`a first visit downloads each file once, from ${host}`, async () => {
        const folder = siteCopy();
        const { close, log, url } = await startStaticServer(folder, { validators });
        const context = await browser.createBrowserContext();
        try {
            const first = await visit(context, url);
            // The tab's icon is kept as the browser loads it, which it may do
            // before the page is controlled: then at the player's next visit,
            // from the browser's own cache.
            const { page, problems } = await visit(context, url);
            const site = servedFiles(folder);
            const whole = Object.keys(site)
                .filter((file) => file !== "service-worker.js" && !file.endsWith(".txt"))
                .sort();
            await page.waitForFunction(
                async (files) => {
                    const [name] = await caches.keys();
                    const cache = await caches.open(name);
                    const kept = (await cache.keys()).map((request) => new URL(request.url).pathname.slice(1));
                    return files.every((file) => kept.includes(file));
                },
                { timeout: ANSWER_MS },
                whole,
            );
            const [name] = await page.evaluate(() => caches.keys());
            const kept = await cachedFiles(page, name);
            assert.deepEqual(Object.keys(kept).sort(), whole, "the offline copy holds every file of the page");
            // The browser asks for the service worker again at each visit,
            // to look for a new build.
            const worker = log.findIndex((entry) => entry.address === "/service-worker.js");
            const { requests, bytes } = tally(
                log.filter((entry, index) => entry.address !== "/service-worker.js" || index === worker),
            );
            assert.deepEqual(
                Object.entries(requests).filter(([, count]) => count > 1),
                [],
                `the files asked for more than once: ${JSON.stringify(log)}`,
            );
            assert.deepEqual(log.filter((entry) => entry.status !== 200), [], "every request answered with its file");
            // Everything kept offline came from the host once, and the
            // service worker once; nothing else.
            const expectedBytes =
                Object.keys(kept)
                    .filter((file) => file !== "")
                    .reduce((sum, file) => sum + site[file].length, 0) + site["service-worker.js"].length;
            assert.equal(bytes, expectedBytes, `the bytes sent: ${JSON.stringify(log)}`);
            for (const [file, body] of Object.entries(kept)) {
                assert.ok(Buffer.from(body).equals(site[file]), `${file || "./"} is kept as the host serves it`);
            }
            assert.deepEqual([...first.problems, ...problems], []);
        } finally {
            await context.close();
            await close();
            rmSync(folder, { recursive: true, force: true });
        }
    });

    test(`a new build replaces the offline copy whole, from ${host}`, async () => {
        const folder = siteCopy();
        const { close, log, url } = await startStaticServer(folder, { validators });
        const context = await browser.createBrowserContext();
        try {
            const { page, problems } = await visit(context, url);
            const [oldCache] = await page.evaluate(() => caches.keys());

            // The next build: two files changed, and the service worker made
            // again from them as the build makes it, dated now, while the
            // browser's cache still holds the old ones as fresh.
            appendFileSync(path.join(folder, "console.js"), "// the next build\n");
            appendFileSync(path.join(folder, "xterm.css"), "/* the next build */\n");
            execFileSync(process.env.CMAKE_COMMAND, [
                `-DSITE=${folder}`,
                `-DTEMPLATE=${process.env.FRAGMARK_SERVICE_WORKER_TEMPLATE}`,
                "-P",
                process.env.FRAGMARK_SITE_CACHE_SCRIPT,
            ]);
            for (const file of ["console.js", "xterm.css", "service-worker.js"]) {
                utimesSync(path.join(folder, file), Date.now() / 1000, Date.now() / 1000);
            }
            log.length = 0;
            await page.evaluate(() => navigator.serviceWorker.getRegistration().then((registration) => registration.update()));
            await page.waitForFunction(
                (old) => caches.keys().then((names) => names.length === 1 && names[0] !== old),
                { timeout: ANSWER_MS },
                oldCache,
            );
            const [newCache] = await page.evaluate(() => caches.keys());
            const kept = await cachedFiles(page, newCache);
            const site = servedFiles(folder);
            for (const [file, body] of Object.entries(kept)) {
                assert.ok(Buffer.from(body).equals(site[file]), `${file || "./"} is the new build's`);
            }
            const { requests } = tally(log);
            for (const file of ["console.js", "xterm.css"]) assert.equal(requests[`/${file}`], 1, `${file} fetched once`);
            assert.deepEqual(problems, []);
        } finally {
            await context.close();
            await close();
            rmSync(folder, { recursive: true, force: true });
        }
    });
}
