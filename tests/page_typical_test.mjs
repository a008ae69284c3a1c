// SPDX-License-Identifier: MIT
// The typical session in a browser of the command line's choosing (chromium
// or firefox-esr's "firefox"), to prove that the page plays at all there:
// the scores 10, 20 and 30, as a player types them.  The editing keys and
// the rest are Chromium's to prove, in the other page tests.
import { test } from "node:test";
import { END, playSession, usePage } from "./support/page.mjs";

const browserName = process.argv[2] ?? "chromium";
usePage(browserName);

// (name, average, echoes, steps), as playSession() plays them.
const TYPICAL_SESSIONS = [
    ["one score per line", 20, ["10", "20", "30"], [
        [[], 0],
        [["10", "Enter"], 1],
        [["20", "Enter"], 2],
        [["30", "Enter"], END],
    ]],
    ["three scores on the first line", 20, ["10 20 30"], [
        [[], 0],
        [["10 20 30", "Enter"], END],
    ]],
];

for (const session of TYPICAL_SESSIONS) {
    const [name] = session;
    test(`${name}, in ${browserName}`, () =>
        playSession(session, name === "one score per line" ? `browser-session-${browserName}.png` : undefined));
}
