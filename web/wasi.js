// SPDX-License-Identifier: MIT
// The WASI calls that fragmark makes, for a page: standard input, output and
// error are a console, and fd_read waits for a typed line by unwinding the
// module with Binaryen's Asyncify and rewinding it once the line is there.

const SUCCESS = 0;
const BADF = 8;
const SPIPE = 70;
const FILETYPE_CHARACTER_DEVICE = 2;
const RIGHT_FD_READ = 1n << 1n;
const RIGHT_FD_WRITE = 1n << 6n;

// The linker puts the module's data at 1024 and up, so the bytes below are
// free: the first 8 hold where Asyncify's saved stack starts and ends.
const ASYNCIFY_DATA = 16;
const ASYNCIFY_STACK_END = 1024;
const ASYNCIFY_UNWINDING = 1;
const ASYNCIFY_REWINDING = 2;

class ProgramExit {
    constructor(status) {
        this.status = status;
    }
}

// Runs a command module to its end and gives its exit status.  `console` has
// write(bytes) for standard output and error, read(size) that gives at most
// `size` typed bytes, none at end of input, or undefined while nothing is
// typed, and whenTyped(), a promise kept when read has something to give.
export async function runCommand(module, console, args = ["fragmark"]) {
    const encoder = new TextEncoder();
    const encodedArgs = args.map((arg) => encoder.encode(`${arg}\0`));
    let instance;
    let typed;
    const memory = () => new DataView(instance.exports.memory.buffer);
    const bytes = (address, length) =>
        new Uint8Array(instance.exports.memory.buffer, address, length);
    const iovecs = (address, count) =>
        Array.from({ length: count }, (_, index) => {
            const view = memory();
            const buffer = view.getUint32(address + 8 * index, true);
            return bytes(buffer, view.getUint32(address + 8 * index + 4, true));
        });

    const wasi = {
        args_sizes_get(countAddress, sizeAddress) {
            memory().setUint32(countAddress, encodedArgs.length, true);
            const size = encodedArgs.reduce((sum, arg) => sum + arg.length, 0);
            memory().setUint32(sizeAddress, size, true);
            return SUCCESS;
        },
        args_get(pointersAddress, bufferAddress) {
            for (const [index, arg] of encodedArgs.entries()) {
                memory().setUint32(pointersAddress + 4 * index, bufferAddress, true);
                bytes(bufferAddress, arg.length).set(arg);
                bufferAddress += arg.length;
            }
            return SUCCESS;
        },
        environ_sizes_get(countAddress, sizeAddress) {
            memory().setUint32(countAddress, 0, true);
            memory().setUint32(sizeAddress, 0, true);
            return SUCCESS;
        },
        environ_get() {
            return SUCCESS;
        },
        fd_fdstat_get(fd, statAddress) {
            if (fd > 2) return BADF;
            // A character device that cannot seek: what the C library takes
            // for a terminal, so that it sends output on at once.
            const view = memory();
            view.setUint8(statAddress, FILETYPE_CHARACTER_DEVICE);
            view.setUint16(statAddress + 2, 0, true);
            view.setBigUint64(statAddress + 8, fd === 0 ? RIGHT_FD_READ : RIGHT_FD_WRITE, true);
            view.setBigUint64(statAddress + 16, 0n, true);
            return SUCCESS;
        },
        fd_write(fd, iovecsAddress, iovecsCount, writtenAddress) {
            if (fd !== 1 && fd !== 2) return BADF;
            let written = 0;
            for (const buffer of iovecs(iovecsAddress, iovecsCount)) {
                console.write(buffer.slice());
                written += buffer.length;
            }
            memory().setUint32(writtenAddress, written, true);
            return SUCCESS;
        },
        fd_read(fd, iovecsAddress, iovecsCount, readAddress) {
            // Called again, with the same arguments, as the stack is rewound.
            if (instance.exports.asyncify_get_state() === ASYNCIFY_REWINDING) {
                instance.exports.asyncify_stop_rewind();
            }
            if (fd !== 0) return BADF;
            const buffers = iovecs(iovecsAddress, iovecsCount);
            const wanted = buffers.reduce((sum, buffer) => sum + buffer.length, 0);
            const input = console.read(wanted);
            if (input === undefined) {
                typed = console.whenTyped();
                const view = memory();
                view.setUint32(ASYNCIFY_DATA, ASYNCIFY_DATA + 8, true);
                view.setUint32(ASYNCIFY_DATA + 4, ASYNCIFY_STACK_END, true);
                instance.exports.asyncify_start_unwind(ASYNCIFY_DATA);
                return SUCCESS;
            }
            let offset = 0;
            for (const buffer of buffers) {
                const part = input.subarray(offset, offset + buffer.length);
                buffer.set(part);
                offset += part.length;
            }
            memory().setUint32(readAddress, input.length, true);
            return SUCCESS;
        },
        fd_seek(fd) {
            return fd > 2 ? BADF : SPIPE;
        },
        fd_close(fd) {
            return fd > 2 ? BADF : SUCCESS;
        },
        proc_exit(status) {
            throw new ProgramExit(status);
        },
    };

    instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi });
    const { exports } = instance;
    try {
        exports._start();
        while (exports.asyncify_get_state() === ASYNCIFY_UNWINDING) {
            exports.asyncify_stop_unwind();
            await typed;
            exports.asyncify_start_rewind(ASYNCIFY_DATA);
            exports._start();
        }
    } catch (error) {
        if (error instanceof ProgramExit) return error.status;
        throw error;
    }
    return 0;
}
