// SPDX-License-Identifier: MIT
// The site as Lighthouse measures it, served compressed as static hosts
// serve it, on a phone and on the desktop: performance at least 0.95, and
// accessibility, best practices and SEO whole. Performance varies with how
// busy the machine is, so the best of three runs counts.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";
import { browserOrSkip, chromiumSwitches } from "./support/browsers.mjs";
import { startStaticServer } from "./support/static_server.mjs";

const RUNS = 3;
const LEAST_PERFORMANCE = 0.95;
const CATEGORIES = ["performance", "accessibility", "best-practices", "seo"];

const chromium = browserOrSkip("chromium", "FRAGMARK_CHROMIUM");
const packages = process.env.FRAGMARK_WEB_PACKAGES;
const packageModule = (...parts) => import(pathToFileURL(path.join(packages, ...parts)).href);
const { default: lighthouse, desktopConfig } = await packageModule("lighthouse", "core", "index.js");
const chromeLauncher = await packageModule("chrome-launcher", "dist", "index.js");

let server;
let siteUrl;
let chrome;
let temporary;

before(async () => {
    // The site's files, gzipped for a browser that takes them so.
    server = await startStaticServer(process.env.FRAGMARK_SITE, { validators: false, compress: true });
    siteUrl = server.url;
    // Chromium leaves a folder of its own among the temporary files.
    temporary = mkdtempSync(path.join(tmpdir(), "fragmark-lighthouse-"));
    chrome = await chromeLauncher.launch({
        chromePath: chromium,
        chromeFlags: ["--headless=new", ...chromiumSwitches()],
        envVars: { ...process.env, TMPDIR: temporary },
    });
});

after(async () => {
    await chrome?.kill();
    await server?.close();
    if (temporary) rmSync(temporary, { recursive: true, force: true });
});

for (const [formFactor, config] of [
    ["mobile", undefined],
    ["desktop", desktopConfig],
]) {
    test(`Lighthouse on ${formFactor}`, async () => {
        const best = Object.fromEntries(CATEGORIES.map((category) => [category, 0]));
        let layoutShift = 0;
        for (let run = 1; run <= RUNS; run += 1) {
            const { lhr } = await lighthouse(
                siteUrl,
                { port: chrome.port, output: "json", logLevel: "error", onlyCategories: CATEGORIES },
                config,
            );
            const scores = CATEGORIES.map((category) => `${category} ${lhr.categories[category].score}`);
            const metrics = ["cumulative-layout-shift", "total-blocking-time", "largest-contentful-paint"].map(
                (audit) => `${audit} ${lhr.audits[audit].displayValue}`,
            );
            console.log(`# ${formFactor}, run ${run}: ${scores.join(", ")}; ${metrics.join(", ")}`);
            for (const category of CATEGORIES) {
                best[category] = Math.max(best[category], lhr.categories[category].score);
            }
            layoutShift = Math.max(layoutShift, lhr.audits["cumulative-layout-shift"].numericValue);
            // Every category but performance is the same from run to run.
            for (const category of CATEGORIES.slice(1)) {
                const failed = Object.values(lhr.audits).filter(
                    (audit) =>
                        lhr.categories[category].auditRefs.some((ref) => ref.id === audit.id && ref.weight > 0) &&
                        audit.score !== null &&
                        audit.score < 1,
                );
                assert.deepEqual(failed.map((audit) => audit.id), [], `the ${category} audits that fail`);
            }
        }
        assert.ok(best.performance >= LEAST_PERFORMANCE, `performance at best ${best.performance}`);
        assert.equal(layoutShift, 0, "nothing moves as the page loads");
        assert.deepEqual(best, { ...best, accessibility: 1, "best-practices": 1, seo: 1 });
    });
}
