// SPDX-License-Identifier: MIT
// A text field to type into on a touch screen.  Touch keyboards commit text
// in ways that the console's own hidden textarea does not always see (a
// suggestion tapped, a composed word, a key code of 229), but a real field
// gets them all; each change of the field is typed into the console as
// erases and characters, so the console echoes it as a terminal would, and
// Enter, or the button that ends input, hands the line over.

const ERASE = "\x7f";
const END_OF_INPUT = "\x04";

// `type(text)` types into the console; `form` holds `field`, `endButton`,
// which ends input as Ctrl-D does, and `lettersButton`, which switches the
// keyboard between digits and letters.
export function attachTouchLine({ form, field, endButton, lettersButton, type }) {
    let typed = []; // the characters of the field that the console has

    const typeChanges = () => {
        const now = Array.from(field.value);
        let same = 0;
        while (same < typed.length && same < now.length && typed[same] === now[same]) same += 1;
        const erased = ERASE.repeat(typed.length - same);
        const added = now.slice(same).join("");
        typed = now;
        if (erased || added) type(erased + added);
    };
    const handOver = (ending) => {
        typeChanges();
        field.value = "";
        typed = [];
        type(ending);
    };

    // What an input method is composing is only typed once it is committed.
    field.addEventListener("input", (event) => {
        if (!event.isComposing) typeChanges();
    });
    field.addEventListener("compositionend", typeChanges);
    form.addEventListener("submit", (event) => {
        event.preventDefault();
        handOver("\r");
    });
    endButton.addEventListener("click", () => {
        handOver(END_OF_INPUT);
        field.focus();
    });

    // Digits first; letters for the hexadecimal numbers, and for a sign
    // where the numeric keyboard has none.
    const showLetters = (letters) => {
        field.inputMode = letters ? "text" : "numeric";
        lettersButton.setAttribute("aria-pressed", String(letters));
    };
    lettersButton.addEventListener("click", () => {
        showLetters(field.inputMode !== "text");
        field.focus();
    });

    return {
        // A new run starts with an empty field, and with digits, as the first did.
        clear() {
            field.value = "";
            typed = [];
            showLetters(false);
        },
        // Nothing to type once the program has ended.
        disable(disabled) {
            for (const control of form.elements) control.disabled = disabled;
        },
    };
}
