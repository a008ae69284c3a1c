// SPDX-License-Identifier: MIT
// The console's size on the screen it is shown on: 80 columns at the largest
// font that fits the box that the page gives it, as the first platform's
// console filled its screen; where 80 columns do not fit at a legible font,
// fewer columns, but never fewer than the widest line of the exchange, so
// that no line wraps and the page never scrolls sideways; and, with an
// on-screen keyboard up, the line being answered kept in sight.

export const ROWS = 25;
export const FULL_COLUMNS = 80;
export const FONT_FAMILY = "monospace";
// "program that will tell you your average frags per game"
const WIDEST_LINE = 54;
// Below this size 80 columns give way to fewer; it is also the smallest size
// that phone browsers and their audits count as legible.
const LEGIBLE_FONT = 12;
// Font sizes are chosen in tenths of a pixel.
const STEPS_PER_PIXEL = 10;

let context;

// One cell of the terminal at `fontSize`, measured and rounded as xterm.js
// measures and rounds it.
function cellAt(fontSize) {
    context ??= new OffscreenCanvas(1, 1).getContext("2d");
    context.font = `${fontSize}px ${FONT_FAMILY}`;
    const metrics = context.measureText("W");
    const ratio = devicePixelRatio;
    const height = Math.ceil((metrics.fontBoundingBoxAscent + metrics.fontBoundingBoxDescent) * ratio) / ratio;
    return { width: metrics.width, height };
}

// Whether `columns` by ROWS cells at `fontSize` fit `width` by `height`.
function fits(columns, fontSize, width, height = Infinity) {
    const cell = cellAt(fontSize);
    return Math.round(columns * cell.width) <= width && Math.round(ROWS * cell.height) <= height;
}

// The font size and column count for a console whose 25 rows may take
// `width` by `height` CSS pixels: 80 columns at the largest font at which
// they fit both ways, but never below the legible size; where 80 columns do
// not fit at that size, fewer.
export function consoleSize(width, height) {
    if (fits(FULL_COLUMNS, LEGIBLE_FONT, width)) {
        // The cell is not quite proportional to the font, its height rounded
        // to whole device pixels: from a pixel above the estimate, down.
        const { width: cellWidth, height: cellHeight } = cellAt(100);
        const estimate = Math.min(width / (FULL_COLUMNS * cellWidth), height / (ROWS * cellHeight)) * 100;
        let steps = Math.max(LEGIBLE_FONT * STEPS_PER_PIXEL, Math.ceil(estimate * STEPS_PER_PIXEL) + STEPS_PER_PIXEL);
        while (steps > LEGIBLE_FONT * STEPS_PER_PIXEL && !fits(FULL_COLUMNS, steps / STEPS_PER_PIXEL, width, height)) {
            steps -= 1;
        }
        return { columns: FULL_COLUMNS, fontSize: steps / STEPS_PER_PIXEL };
    }
    if (fits(WIDEST_LINE, LEGIBLE_FONT, width)) {
        let columns = WIDEST_LINE;
        while (fits(columns + 1, LEGIBLE_FONT, width)) columns += 1;
        return { columns, fontSize: LEGIBLE_FONT };
    }
    const estimate = (STEPS_PER_PIXEL * width) / ((WIDEST_LINE * cellAt(100).width) / 100);
    let steps = Math.ceil(estimate) + STEPS_PER_PIXEL;
    while (steps > 1 && !fits(WIDEST_LINE, steps / STEPS_PER_PIXEL, width)) steps -= 1;
    return { columns: WIDEST_LINE, fontSize: steps / STEPS_PER_PIXEL };
}

// The room that the console's rows may take inside `box`, whose size the
// page's style gives: its own, less its padding.
export function availableSize(box) {
    const style = getComputedStyle(box);
    const across = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
    const down = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
    return [box.clientWidth - across, box.clientHeight - down];
}

// The pixel ratio that this browser showed the page at first, taken for its
// zoom of 100%: a screen's own ratio may be 1, 2 or anything between.
const BASE_RATIO_KEY = "fragmark-base-pixel-ratio";
function baseRatio() {
    try {
        const stored = Number(localStorage.getItem(BASE_RATIO_KEY));
        if (stored > 0) return stored;
        localStorage.setItem(BASE_RATIO_KEY, String(devicePixelRatio));
    } catch {
        // Storage refused: this visit's ratio stands for 100%.
    }
    return devicePixelRatio;
}

// Zoomed in, the page's text grows on the screen, and so would what it
// takes of the window, shrinking the console: instead, the rows keep at
// least the room on the screen that they had at 100%, and the page scrolls.
// With a mouse only: a touch screen zooms by pinching, which leaves the page
// as it is.  The style reads the zoom, and the height of what lies above
// `stage`, which the text's wrapping decides.
const base = baseRatio();
export function makeRoomForZoom(stage) {
    const zoom = devicePixelRatio / base;
    const style = document.documentElement.style;
    if (zoom <= 1 || matchMedia("(pointer: coarse)").matches) {
        style.removeProperty("--zoom");
        style.removeProperty("--above");
        return;
    }
    style.setProperty("--zoom", String(zoom));
    style.setProperty("--above", `${stage.offsetTop}px`);
}

// Keeps the terminal sized for its box as the window is resized, rotated or
// zoomed.
export function keepFitted(terminal, box, stage) {
    let pending = false;
    const fit = () => {
        pending = false;
        makeRoomForZoom(stage);
        const { columns, fontSize } = consoleSize(...availableSize(box));
        if (terminal.options.fontSize !== fontSize) terminal.options.fontSize = fontSize;
        if (terminal.cols !== columns) terminal.resize(columns, ROWS);
    };
    const fitSoon = () => {
        if (pending) return;
        pending = true;
        requestAnimationFrame(fit);
    };
    addEventListener("resize", fitSoon);
    screen.orientation?.addEventListener("change", fitSoon);
    visualViewport?.addEventListener("resize", fitSoon);
}

// With an on-screen keyboard up the visible part of the page is about half
// the screen: scrolls so that the row of the cursor, where the label being
// answered and the typed line are, and the field typed into are both shown.
export function keepInSight(terminal, field) {
    const viewport = visualViewport;
    if (!viewport) return;
    const show = () => {
        // Once the run has ended nothing is typed; the end is shown instead.
        if (field.disabled) return;
        const screenRect = terminal.element.querySelector(".xterm-screen").getBoundingClientRect();
        const rowHeight = screenRect.height / terminal.rows;
        const cursorRow = terminal.buffer.active.cursorY;
        // The label is on the row above the one typed on.
        const top = screenRect.top + Math.max(0, cursorRow - 1) * rowHeight;
        const bottom = screenRect.top + (cursorRow + 1) * rowHeight;
        const fieldRect = field.offsetParent ? field.getBoundingClientRect() : undefined;
        const wantedTop = Math.min(top, fieldRect?.top ?? top);
        const wantedBottom = Math.max(bottom, fieldRect?.bottom ?? bottom);
        const shownTop = viewport.offsetTop;
        const shownBottom = shownTop + viewport.height;
        if (wantedTop >= shownTop && wantedBottom <= shownBottom) return;
        // In whole pixels, as the page scrolls, rounded to show all of the rows.
        scrollBy(0, wantedBottom > shownBottom ? Math.ceil(wantedBottom - shownBottom) : Math.floor(wantedTop - shownTop));
    };
    viewport.addEventListener("resize", show);
    terminal.onLineFeed(show);
    field.addEventListener("focus", show);
}
