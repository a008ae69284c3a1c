// SPDX-License-Identifier: MIT
// Draws the page's icon as a PNG of SIZE by SIZE pixels: a console's black
// screen with a white F and a green cursor after it, inside the centre that
// every platform's mask leaves whole.  node draw-icon.mjs SIZE OUTPUT
import { writeFileSync } from "node:fs";
import { crc32, deflateSync } from "node:zlib";

const [size, output] = [Number(process.argv[2]), process.argv[3]];
const BLACK = [0, 0, 0];
const WHITE = [255, 255, 255];
const GREEN = [0, 204, 68];

// Shapes on a grid of 16 by 16 units: [left, top, right, bottom, colour].
const SHAPES = [
    [4, 4, 6, 12, WHITE], // the F's stem
    [6, 4, 10, 6, WHITE], // its top arm
    [6, 7, 9, 9, WHITE], // its middle arm
    [10, 10, 13, 12, GREEN], // the cursor
];

function colourAt(x, y) {
    const [u, v] = [(16 * (x + 0.5)) / size, (16 * (y + 0.5)) / size];
    const shape = SHAPES.find(([left, top, right, bottom]) => u >= left && u < right && v >= top && v < bottom);
    return shape ? shape[4] : BLACK;
}

// Each row of the image starts with its filter type, 0: none.
const rows = Buffer.alloc(size * (1 + 3 * size));
for (let y = 0; y < size; y += 1) {
    for (let x = 0; x < size; x += 1) {
        rows.set(colourAt(x, y), y * (1 + 3 * size) + 1 + 3 * x);
    }
}

function chunk(type, data) {
    const typed = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(typed));
    return Buffer.concat([length, typed, crc]);
}

const header = Buffer.alloc(13);
header.writeUInt32BE(size, 0);
header.writeUInt32BE(size, 4);
header.set([8, 2, 0, 0, 0], 8); // 8 bits a channel, RGB, deflate, no filter, no interlace

writeFileSync(
    output,
    Buffer.concat([
        Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
        chunk("IHDR", header),
        chunk("IDAT", deflateSync(rows, { level: 9 })),
        chunk("IEND", Buffer.alloc(0)),
    ]),
);
