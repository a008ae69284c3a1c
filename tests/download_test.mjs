// SPDX-License-Identifier: MIT
// What a player's browser downloads, counted by a static server of the
// test's own that logs every request and the bytes it sent: a first visit
// fetches each file once, the offline copy included, from a host that gives
// validators (Last-Modified, ETag) and from one that gives none; a new build
// is fetched whole into an offline copy of its own, which never holds a file
// of the old one.  And what an install prompt takes from the manifest: icons
// for every launcher, a screenshot, and an app of each folder's own.  Played
// in headless Chromium.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { appendFileSync, cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, utimesSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { ANSWER_MS, CONTENT_TYPES, browserOrSkip, chromiumSwitches, throttle } from "./browsers.mjs";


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

// A static server of `folder` on a port of its own, with the validators that
// hosts give (Last-Modified and ETag, and 304 to a request that names them)
// or with none; `log` gets each request's path, status and body's bytes.
async function startServer(folder, { validators }) {
    const log = [];
    const server = createServer((request, response) => {
        const address = decodeURIComponent(new URL(request.url, "http://host").pathname);
        const file = path.join(folder, path.normalize(address.endsWith("/") ? `${address}index.html` : address));
        let body;
        try {
            body = readFileSync(file);
        } catch {
            log.push({ address, status: 404, bytes: 0 });
            response.writeHead(404).end();
            return;
        }
        const headers = { "Content-Type": CONTENT_TYPES[path.extname(file)] ?? "application/octet-stream" };
        if (validators) {
            const tag = `"${createHash("sha256").update(body).digest("hex").slice(0, 16)}"`;
            headers.ETag = tag;
            headers["Last-Modified"] = statSync(file).mtime.toUTCString();
            if (request.headers["if-none-match"] === tag) {
                log.push({ address, status: 304, bytes: 0 });
                response.writeHead(304, headers).end();
                return;
            }
        }
        log.push({ address, status: 200, bytes: body.length });
        response.writeHead(200, { ...headers, "Content-Length": body.length }).end(body);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    return { server, log, url: `http://127.0.0.1:${server.address().port}/` };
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
        const { server, log, url } = await startServer(folder, { validators });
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
            server.close();
            rmSync(folder, { recursive: true, force: true });
        }
    });

    test(`a new build replaces the offline copy whole, from ${host}`, async () => {
        const folder = siteCopy();
        const { server, log, url } = await startServer(folder, { validators });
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
            server.close();
            rmSync(folder, { recursive: true, force: true });
        }
    });
}

test("an install offers a maskable icon and a screenshot, and each folder of a host is an app of its own", async () => {
    const root = mkdtempSync(path.join(tmpdir(), "fragmark-install-"));
    const folders = ["first/fragmark/", "second/fragmark/"];
    for (const folder of folders) cpSync(process.env.FRAGMARK_SITE, path.join(root, folder), { recursive: true });
    const { server, log, url } = await startServer(root, { validators: true });
    // Not a context of its own: an install is not offered in one.
    const context = browser.defaultBrowserContext();
    try {
        const ids = [];
        for (const folder of folders) {
            const { page, problems } = await visit(context, new URL(folder, url).href);
            const session = await page.createCDPSession();
            const { installabilityErrors } = await session.send("Page.getInstallabilityErrors");
            assert.deepEqual(installabilityErrors, []);
            const { errors, data } = await session.send("Page.getAppManifest");
            assert.deepEqual(errors, []);
            const manifest = JSON.parse(data);
            assert.ok(
                manifest.icons.some((icon) => icon.purpose === "maskable" && icon.sizes === "512x512"),
                "a maskable icon",
            );
            for (const picture of [...manifest.icons, ...manifest.screenshots]) {
                const response = await page.evaluate((src) => fetch(src).then((answer) => answer.headers.get("content-type")), picture.src);
                assert.equal(response, "image/png", picture.src);
            }
            assert.deepEqual(manifest.screenshots.map((shot) => shot.form_factor), ["wide"]);
            // A fixed id would be resolved against the host's root, and make
            // the copies in two folders one app.
            const { appId } = await session.send("Page.getAppId");
            ids.push(appId);
            assert.deepEqual(problems, []);
        }
        assert.deepEqual(ids, folders.map((folder) => new URL(folder, url).href), "each folder's app");
        assert.deepEqual(log.filter((entry) => entry.status === 404), [], "nothing the manifest names is missing");
    } finally {
        for (const page of await context.pages()) await page.close();
        server.close();
        rmSync(root, { recursive: true, force: true });
    }
});
