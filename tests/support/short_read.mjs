// SPDX-License-Identifier: MIT
// A WASI fd_read that reads no more than a given number of bytes, however
// long the caller's buffers are: their lengths are cut for the call and given
// back after it.  Node 18's WASI as well as later ones.

// Calls `read` (a WASI fd_read) with the buffers of the iovec list at
// `iovecs` cut to `most` bytes in all, in `memory` (a WebAssembly.Memory).
export function readAtMost(read, memory, most, descriptor, iovecs, count, readAddress) {
    const view = new DataView(memory.buffer);
    const lengths = [];
    let room = most;
    for (let buffer = 0; buffer < count; buffer += 1) {
        const lengthAddress = iovecs + 8 * buffer + 4;
        const length = view.getUint32(lengthAddress, true);
        lengths.push(length);
        view.setUint32(lengthAddress, Math.min(length, room), true);
        room -= Math.min(length, room);
    }
    const result = read(descriptor, iovecs, count, readAddress);
    lengths.forEach((length, buffer) => view.setUint32(iovecs + 8 * buffer + 4, length, true));
    return result;
}
