// SPDX-License-Identifier: MIT
// What the line being typed answers, in words, for the accessible names of the
// fields that it is typed into: what the console is until the program asks,
// then "Frags of the first game" while the program waits at "first : ", and
// so on.

const decoder = new TextDecoder();
// A label is a word and a colon on a line of its own, "second: " among them.
const LABEL = /(\w+) ?: \n$/;
// Longer than any label's line.
const KEPT = 64;
// The fields' name before the program has asked for anything.
export const CONSOLE_NAME = "Fragmark console";

export function createAnswerName() {
    let recent = ""; // the end of what the program wrote
    let name = CONSOLE_NAME;
    return {
        outputWritten(bytes) {
            recent = (recent + decoder.decode(bytes, { stream: true })).slice(-KEPT);
        },
        // The name for the read that the program now waits in.
        waiting() {
            const word = LABEL.exec(recent)?.[1];
            if (word) name = `Frags of the ${word} game`;
            return name;
        },
        name() {
            return name;
        },
    };
}
