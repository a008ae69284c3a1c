// SPDX-License-Identifier: MIT
// The site as a host serves it, in headless Chromium: its content security
// policy in force, the offline copy that plays with no server at all, copies
// in two folders of one host, and an install offered for each folder.
import assert from "node:assert/strict";
import { cpSync, mkdtempSync, readdirSync, rmSync, utimesSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { ANSWER_MS, throttle } from "./support/browsers.mjs";
import { startStaticServer } from "./support/static_server.mjs";
import {
    assertScreen,
    browser,
    END,
    finalRows,
    lastScreen,
    openPage,
    press,
    readScreen,
    screenAt,
    siteUrl,
    usePage,
} from "./support/page.mjs";

usePage();

test("the page's content security policy is the one in force", async () => {
    // Without 'wasm-unsafe-eval' the module must not compile.
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await throttle(page);
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.setRequestInterception(true);
    page.on("request", async (request) => {
        if (request.url() !== siteUrl) return request.continue();
        const html = await fetch(siteUrl).then((response) => response.text());
        assert.match(html, /script-src 'self' 'wasm-unsafe-eval';/);
        return request.respond({
            contentType: "text/html",
            body: html.replace("script-src 'self' 'wasm-unsafe-eval';", "script-src 'self';"),
        });
    });
    const breaches = [];
    await page.exposeFunction("reportBreach", (directive) => breaches.push(directive));
    await page.evaluateOnNewDocument(() => {
        addEventListener("securitypolicyviolation", (event) => reportBreach(event.effectiveDirective));
    });
    await page.goto(siteUrl);
    const deadline = Date.now() + ANSWER_MS;
    while (errors.length === 0 && Date.now() < deadline) await sleep(50);
    assert.match(errors.join("\n"), /CompileError.*WebAssembly/s);
    assert.ok(breaches.includes("script-src"), `the breaches reported: ${breaches}`);
    assert.deepEqual(await readScreen(page), lastScreen([]), "nothing runs");
    await context.close();
});

// Every file of the site that the service worker keeps, by the name of its cache.
// The offline copy, by cache name, the addresses that each holds; once the
// service worker has kept what `files()` gives (addresses), if it does: what
// the browser loads by itself, the tab's icon, it keeps as the browser asks
// for it.
async function offlineCopy(page, files = () => []) {
    const read = () =>
        page.evaluate(async () => {
            await navigator.serviceWorker.ready;
            const copy = {};
            for (const name of await caches.keys()) {
                const cache = await caches.open(name);
                copy[name] = (await cache.keys()).map((request) => new URL(request.url).pathname).sort();
            }
            return copy;
        });
    const holdsAll = async () => {
        const held = Object.values(await read()).flat();
        return files().every((file) => held.includes(file));
    };
    const deadline = Date.now() + ANSWER_MS;
    while (!(await holdsAll()) && Date.now() < deadline) await sleep(50);
    return read();
}

// Copies of the built site in folders of a host's (`root`), below the top,
// served on a port of their own: the site's own addresses are relative. The
// files are dated a year back, as a host's long unchanged files are, so that
// the browser's HTTP cache takes them for fresh and serves them without
// asking the server again.
const COPY_FOLDER = "/games/fragmark/";
async function siteCopy(folders = [COPY_FOLDER]) {
    const root = mkdtempSync(path.join(tmpdir(), "fragmark-host-"));
    const yearAgo = Date.now() / 1000 - 365 * 24 * 60 * 60;
    for (const folder of folders) {
        cpSync(process.env.FRAGMARK_SITE, path.join(root, folder), { recursive: true });
        for (const file of readdirSync(path.join(root, folder))) utimesSync(path.join(root, folder, file), yearAgo, yearAgo);
    }
    const server = await startStaticServer(root);
    const { url } = server;
    return {
        root,
        server,
        url: new URL(folders[0], url).href,
        urls: folders.map((folder) => new URL(folder, url).href),
    };
}

test("once visited, the page plays with no server at all", async () => {
    const { root, server: copyServer, url } = await siteCopy();
    const context = await browser.createBrowserContext();
    try {
        const first = await openPage({ context, url });
        // All that the page loads, but the service worker, which the browser
        // keeps itself, and what the browser loads by itself, the tab's icon,
        // which is kept from the browser's own request: at once if the page
        // is controlled by then, or else on the next visit.
        const browserLoads = ["service-worker.js", "favicon.ico"];
        const pageLoads = () =>
            first.requests
                .map((request) => new URL(request).pathname)
                .filter((file) => !browserLoads.includes(file.replace(COPY_FOLDER, "")));
        const copy = await offlineCopy(first.page, pageLoads);
        assert.equal(Object.keys(copy).length, 1, "one cache");
        const kept = Object.values(copy)[0].map((file) => file.replace(COPY_FOLDER, ""));
        const loaded = first.requests.map((request) => new URL(request).pathname.replace(COPY_FOLDER, ""));
        for (const file of ["", "console.js", "fragmark.wasm", "xterm.mjs", "xterm.css"]) {
            assert.ok(loaded.includes(file), `${file} is loaded`);
        }
        assert.deepEqual(
            loaded.filter((file) => !browserLoads.includes(file) && !kept.includes(file)),
            [],
            "what the page loads and is not kept offline",
        );
        assert.deepEqual(first.problems, []);
        await first.page.close();
        await copyServer.close();
        await assert.rejects(fetch(url), "the server has stopped");

        const { page, problems } = await openPage({ context, url });
        const final = finalRows(20, ["10", "20", "30"]);
        await assertScreen(page, screenAt(final, 0), "loading offline");
        await press(page, ["10", "Enter", "20", "Enter", "30", "Enter"]);
        await assertScreen(page, screenAt(final, END), "the exchange offline");
        assert.equal(await page.title(), "Inactive Fragmark");
        assert.deepEqual(problems, []);
        // The tab's icon of the first visit, kept by this one if not by then.
        const icons = loaded.filter((file) => file === "favicon.ico");
        const later = await offlineCopy(page, () => icons.map((file) => COPY_FOLDER + file));
        const keptLater = Object.values(later)[0].map((file) => file.replace(COPY_FOLDER, ""));
        assert.deepEqual(icons.filter((file) => !keptLater.includes(file)), [], "the tab's icon, not kept offline");

        // As an address shared with a query string of its own.
        const withQuery = await openPage({ context, url: `${url}?from=home` });
        await assertScreen(withQuery.page, screenAt(final, 0), "loading offline with a query string");
        assert.deepEqual(withQuery.problems, []);
    } finally {
        await context.close();
        await copyServer.close();
        rmSync(root, { recursive: true, force: true });
    }
});

test("copies of the site in two folders of one host keep offline copies of their own", async () => {
    const folders = ["/first/fragmark/", "/second/fragmark/"];
    const { root, server: copyServer, urls } = await siteCopy(folders);
    const context = await browser.createBrowserContext();
    try {
        for (const url of urls) {
            const { page, problems } = await openPage({ context, url });
            await offlineCopy(page);
            assert.deepEqual(problems, []);
            await page.close();
        }
        const check = await openPage({ context, url: urls[0] });
        const copies = Object.values(await offlineCopy(check.page));
        await check.page.close();
        assert.equal(copies.length, 2, "a cache for each folder");
        for (const folder of folders) {
            const kept = copies.filter((files) => files.every((file) => file.startsWith(folder)));
            assert.equal(kept.length, 1, `the copy of ${folder}`);
            assert.ok(kept[0].includes(`${folder}fragmark.wasm`), `${folder}: ${kept[0]}`);
        }
        await copyServer.close();
        const final = finalRows(20, []);
        for (const url of urls) {
            const { page, problems } = await openPage({ context, url });
            await assertScreen(page, screenAt(final, 0), `loading ${url} offline`);
            assert.deepEqual(problems, []);
            await page.close();
        }
    } finally {
        await context.close();
        await copyServer.close();
        rmSync(root, { recursive: true, force: true });
    }
});

test("an install offers a maskable icon and a screenshot, and each folder of a host is an app of its own", async () => {
    const root = mkdtempSync(path.join(tmpdir(), "fragmark-install-"));
    const folders = ["first/fragmark/", "second/fragmark/"];
    for (const folder of folders) cpSync(process.env.FRAGMARK_SITE, path.join(root, folder), { recursive: true });
    const { close, log, url } = await startStaticServer(root);
    // Not a context of its own: an install is not offered in one.
    const context = browser.defaultBrowserContext();
    try {
        const ids = [];
        for (const folder of folders) {
            const { page, problems } = await openPage({ context, url: new URL(folder, url).href });
            await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: ANSWER_MS });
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
        await close();
        rmSync(root, { recursive: true, force: true });
    }
});
