// SPDX-License-Identifier: MIT
// The browsers that the page's tests start: where each is, or the test's
// skip (a failure on CI) when it is not installed, and Chromium's switches.
import { accessSync, constants } from "node:fs";
import path from "node:path";

const SKIP = 77; // CTest's SKIP_RETURN_CODE for the test scripts

// How long a test waits for the page to answer before it fails: generous, as
// a page on a busy machine of two cores takes more than ten seconds to start.
export const ANSWER_MS = 30000;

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

// The command `name` on PATH, or the test's skip (a failure on CI).
export function toolOrSkip(name) {
    const executable = findExecutable(name);
    if (executable === undefined) {
        if (process.env.CI === "true") {
            console.error(`${name} is required on CI but was not found`);
            process.exit(1);
        }
        console.log(`skipped: ${name} is not installed`);
        process.exit(SKIP);
    }
    return executable;
}

// The browser `command` on PATH, or the one that the environment variable
// `setting` names; without either the test ends here.
export function browserOrSkip(command, setting) {
    const executable = process.env[setting] || findExecutable(command);
    if (executable === undefined) {
        if (process.env.CI === "true") {
            console.error(`${command} is required on CI but was not found`);
            process.exit(1);
        }
        console.log(`skipped: ${command} is not installed (or set ${setting})`);
        process.exit(SKIP);
    }
    return executable;
}

// Quiet, and with nothing fetched from elsewhere.
export function chromiumSwitches() {
    const switches = [
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
    ];
    // Chromium will not start as root with its sandbox.
    if (process.getuid?.() === 0) switches.push("--no-sandbox");
    return switches;
}

// How many times slower than this machine a Chromium page's CPU runs: 1
// unless FRAGMARK_CPU_THROTTLE says more, to play the page as a slow
// machine does.
const CPU_THROTTLE = Number(process.env.FRAGMARK_CPU_THROTTLE || 1);
if (!(CPU_THROTTLE >= 1)) {
    console.error(`FRAGMARK_CPU_THROTTLE must be a number of 1 or more, not ${process.env.FRAGMARK_CPU_THROTTLE}`);
    process.exit(1);
}

// Slows a Chromium page down by FRAGMARK_CPU_THROTTLE, before it loads.
export async function throttle(page) {
    if (CPU_THROTTLE > 1) await page.emulateCPUThrottling(CPU_THROTTLE);
}
