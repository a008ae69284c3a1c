// SPDX-License-Identifier: MIT
// fragmark.wasm, fetched and compiled as the page starts: a script of its
// own, which runs before the terminal's much larger one has loaded.
export const compiled = fetch("fragmark.wasm")
    .then((response) => response.arrayBuffer())
    .then((bytes) => WebAssembly.compile(bytes));
