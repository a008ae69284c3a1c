// SPDX-License-Identifier: MIT
// What the line being typed answers, in words, for the accessible names of the
// fields that it is typed into: "Frags of the first game" while the program
// waits at "first : ", and so on.

const decoder = new TextDecoder();
// A label is a word and a colon on a line of its own, "second: " among them.
const LABEL = /(\w+) ?: \n$/;
// Longer than any label's line.
const KEPT = 64;

export function createAnswerName(first = "first") {
    let recent = ""; // the end of what the program wrote
    let word = first; // the first read is the first game's, typed ahead or not
    return {
        outputWritten(bytes) {
            recent = (recent + decoder.decode(bytes, { stream: true })).slice(-KEPT);
        },
        // The name for the read that the program now waits in.
        waiting() {
            word = LABEL.exec(recent)?.[1] ?? word;
            return this.name();
        },
        name() {
            return `Frags of the ${word} game`;
        },
    };
}
