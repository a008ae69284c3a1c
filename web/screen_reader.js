// SPDX-License-Identifier: MIT
// What a screen reader is told of the console, and when: the program runs at
// its own pace, and what it wrote is told in a live region of the page's own,
// once the page has loaded and the terminal's screen reader rows show it; the
// fields typed into are named for the question in step with it.
//
//   const told = createTelling({ terminal, region, ready, rename });
//   told.tell(text);         // what the program wrote, or words of the page's
//   told.name(name);         // the fields' name, once what came before is told
//   told.holdUntil(promise); // nothing more is told before `promise` is kept
//   told.all();              // a promise, kept once all of it is told
//   told.clear();            // a new run: nothing of the last one is told

// xterm.js redraws its rows at most once a second, the first time a second
// after the page opened; a page that is not shown is not drawn at all, so
// what was written is told at most this long after it was written.
const LONGEST_WAIT_MS = 2000;
// xterm.js's text for an empty row.
const EMPTY_ROW = "\u00a0";

// Kept once what has changed on the page has been drawn, and told to screen
// readers, in a frame.
export const afterNextFrame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

// `region` is the live region; `ready`, a promise kept once the page has
// loaded and the terminal's screen reader rows are on; `rename(name)` names
// the fields.
export function createTelling({ terminal, region, ready, rename }) {
    const rows = () => terminal.element.querySelector(".xterm-accessibility-tree");
    let pending = ""; // to tell
    let pendingName; // { at, name }: the name once `at` characters of `pending` are told
    let telling; // the promise of the telling under way
    let run = 0; // a clear starts a new one
    let held = Promise.resolve();

    // Whether the rows read what the screen shows.
    const rowsShowTheScreen = () => {
        const buffer = terminal.buffer.active;
        return Array.from(rows().children).every(
            (row, index) => row.textContent === (buffer.getLine(buffer.viewportY + index)?.translateToString(true) || EMPTY_ROW),
        );
    };

    // Kept once the rows show all that has been written.  The rows are drawn
    // all at once, each row a handful of events for a screen reader: told of
    // the program's words amid those, or just before them, Orca drops the
    // words with the flood.
    const rowsDrawn = () =>
        new Promise((resolve) =>
            terminal.write("", () => {
                if (rowsShowTheScreen()) return resolve();
                const observer = new MutationObserver(() => {
                    if (rowsShowTheScreen()) done();
                });
                const timer = setTimeout(() => done(), LONGEST_WAIT_MS);
                const done = () => {
                    observer.disconnect();
                    clearTimeout(timer);
                    resolve();
                };
                observer.observe(rows(), { childList: true, characterData: true, subtree: true });
            }),
        );

    async function tellPending(thisRun) {
        await ready;
        while (pending !== "" && thisRun === run) {
            await rowsDrawn();
            await held;
            // Written while held, it waits for its rows; words of the page's,
            // which the screen does not show, do not.
            if (!rowsShowTheScreen()) continue;
            const upTo = pending.length;
            // In a frame after the rows', which keeps the order.
            await afterNextFrame();
            if (thisRun !== run) return;
            // Each text in an element of its own: added to the region's text,
            // it would have Orca in Chromium read the whole region again.
            const said = document.createElement("div");
            said.textContent = pending.slice(0, upTo);
            region.append(said);
            pending = pending.slice(upTo);
            if (pendingName && pendingName.at <= upTo) {
                rename(pendingName.name);
                pendingName = undefined;
            } else if (pendingName) {
                pendingName.at -= upTo;
            }
        }
    }

    const tellSoon = () => {
        if (telling) return;
        const promise = tellPending(run).finally(() => {
            if (telling !== promise) return;
            telling = undefined;
            if (pending !== "") tellSoon();
        });
        telling = promise;
    };

    return {
        tell(text) {
            pending += text;
            tellSoon();
        },
        name(name) {
            if (pending === "") rename(name);
            else pendingName = { at: pending.length, name };
        },
        holdUntil(promise) {
            held = Promise.all([held, promise]);
        },
        async all() {
            while (telling) await telling;
        },
        clear() {
            run += 1;
            pending = "";
            pendingName = undefined;
            telling = undefined;
            held = Promise.resolve();
            region.textContent = "";
        },
    };
}
