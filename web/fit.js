// SPDX-License-Identifier: MIT
// The console's size on the screen it is shown on: 80 columns where they fit
// at a legible font, otherwise fewer columns, but never fewer than the widest
// line of the exchange, so that no line wraps and the page never scrolls
// sideways; and, with an on-screen keyboard up, the line being answered kept
// in sight.

export const ROWS = 25;
export const FULL_COLUMNS = 80;
export const FONT_FAMILY = "monospace";
// "program that will tell you your average frags per game"
const WIDEST_LINE = 54;
// xterm.js's own default size, the console's size on a desktop.
const LARGEST_FONT = 15;
// Below this size 80 columns give way to fewer; it is also the smallest size
// that phone browsers and their audits count as legible.
const LEGIBLE_FONT = 12;

let context;

// The width of one cell per pixel of font size, measured as xterm.js
// measures it.
function cellWidthPerPixel() {
    context ??= new OffscreenCanvas(1, 1).getContext("2d");
    context.font = `100px ${FONT_FAMILY}`;
    return context.measureText("W").width / 100;
}

// The font size and column count for a console whose rows may be `width`
// CSS pixels wide.
export function consoleSize(width) {
    const perPixel = cellWidthPerPixel();
    const fits = (columns, fontSize) => columns * perPixel * fontSize <= width;
    if (fits(FULL_COLUMNS, LEGIBLE_FONT)) {
        const fontSize = Math.min(LARGEST_FONT, Math.floor((10 * width) / (FULL_COLUMNS * perPixel)) / 10);
        return { columns: FULL_COLUMNS, fontSize };
    }
    if (fits(WIDEST_LINE, LEGIBLE_FONT)) {
        return { columns: Math.floor(width / (perPixel * LEGIBLE_FONT)), fontSize: LEGIBLE_FONT };
    }
    return { columns: WIDEST_LINE, fontSize: Math.floor((10 * width) / (WIDEST_LINE * perPixel)) / 10 };
}

// The width that the console's rows may take inside `box`: what its parent
// gives it, less its own padding.
export function availableWidth(box) {
    const style = getComputedStyle(box);
    const padding = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
    return box.parentElement.clientWidth - padding;
}

// Keeps the terminal sized for its box as the window is resized or rotated.
export function keepFitted(terminal, box) {
    let pending = false;
    const fit = () => {
        pending = false;
        const { columns, fontSize } = consoleSize(availableWidth(box));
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
        scrollBy(0, wantedBottom > shownBottom ? wantedBottom - shownBottom : wantedTop - shownTop);
    };
    viewport.addEventListener("resize", show);
    terminal.onLineFeed(show);
    field.addEventListener("focus", show);
}
