// SPDX-License-Identifier: MIT
// The static host that the page's tests serve the site from: each file with
// the content type that a host gives it, with or without the validators that
// hosts give, gzipped or not, and every request logged.
import { createHash } from "node:crypto";
import { readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { gzipSync } from "node:zlib";

// The content type that a static host gives each of the site's files.
export const CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".wasm": "application/wasm",
    ".png": "image/png",
    ".ico": "image/vnd.microsoft.icon",
    ".webmanifest": "application/manifest+json",
    ".txt": "text/plain; charset=utf-8",
};

// A server of `folder` on a port of its own, at `url`.  With `validators`,
// as most hosts: Last-Modified and ETag, and 304 to a request that names
// either; with `compress`, gzip to a browser that takes it.  `log` gets each
// request's address, status and body's bytes; close() stops it for good:
// nothing answers on its port any more.
export async function startStaticServer(folder, { validators = true, compress = false } = {}) {
    const log = [];
    const server = createServer((request, response) => {
        const address = decodeURIComponent(new URL(request.url, "http://host").pathname);
        const file = path.join(folder, path.normalize(address.endsWith("/") ? `${address}index.html` : address));
        let body;
        try {
            body = readFileSync(file);
        } catch {
            log.push({ address, status: 404, bytes: 0 });
            response.writeHead(404).end();
            return;
        }
        const headers = { "Content-Type": CONTENT_TYPES[path.extname(file)] ?? "application/octet-stream" };
        if (validators) {
            const tag = `"${createHash("sha256").update(body).digest("hex").slice(0, 16)}"`;
            const modified = statSync(file).mtime;
            headers.ETag = tag;
            headers["Last-Modified"] = modified.toUTCString();
            const since = Date.parse(request.headers["if-modified-since"] ?? "");
            const unchanged =
                request.headers["if-none-match"] !== undefined
                    ? request.headers["if-none-match"] === tag
                    : Math.floor(modified.getTime() / 1000) <= since / 1000;
            if (unchanged) {
                log.push({ address, status: 304, bytes: 0 });
                response.writeHead(304, headers).end();
                return;
            }
        }
        if (compress && /\bgzip\b/.test(request.headers["accept-encoding"] ?? "")) {
            body = gzipSync(body);
            headers["Content-Encoding"] = "gzip";
        }
        log.push({ address, status: 200, bytes: body.length });
        response.writeHead(200, { ...headers, "Content-Length": body.length }).end(body);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const closed = new Promise((resolve) => server.once("close", resolve));
    return {
        url: `http://127.0.0.1:${server.address().port}/`,
        log,
        async close() {
            if (server.listening) {
                server.close();
                server.closeAllConnections();
            }
            await closed;
        },
    };
}
