// SPDX-License-Identifier: MIT
// The site's offline copy: every file that the page loads, kept in a cache
// named from a hash of them all, each file checked against the build's own
// hash of it, so that a new build fills a cache of its own and the page never
// mixes the files of two builds.

// Filled in by the build: [file, SHA-256 of its bytes], "./" for index.html.
const BUILD = "@FRAGMARK_SITE_HASH@";
const FILES = [@FRAGMARK_PRECACHED_FILES@];

// The scope in the name keeps copies of the site in other folders of the
// same host apart.
const PREFIX = `fragmark ${self.registration.scope} `;
const CACHE = PREFIX + BUILD;

async function sha256(response) {
    const digest = await crypto.subtle.digest("SHA-256", await response.clone().arrayBuffer());
    return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

// This build's copy of `file`: the one in the browser's HTTP cache, which on a
// first visit the page has just loaded, so that nothing is downloaded twice;
// where that is another build's, or stale, or not there, the host's.  A host
// that still serves another build's file fails the install, which is tried
// again at the next visit.
async function fetchFile(file, hash) {
    for (const cache of ["force-cache", "reload"]) {
        const response = await fetch(file, { cache });
        if (!response.ok) throw new Error(`${file}: ${response.status}`);
        if ((await sha256(response)) === hash) return response;
    }
    throw new Error(`${file} is not this build's`);
}

self.addEventListener("install", (event) => {
    event.waitUntil(
        (async () => {
            const responses = await Promise.all(FILES.map(([file, hash]) => fetchFile(file, hash)));
            const cache = await caches.open(CACHE);
            await Promise.all(
                FILES.map(([file], index) => {
                    const response = responses[index];
                    // The page by either of its addresses.
                    if (file === "./") return Promise.all([cache.put(file, response.clone()), cache.put("index.html", response)]);
                    return cache.put(file, response);
                }),
            );
            await self.skipWaiting();
        })(),
    );
});

self.addEventListener("activate", (event) => {
    event.waitUntil(
        caches
            .keys()
            .then((names) =>
                Promise.all(
                    names.filter((name) => name.startsWith(PREFIX) && name !== CACHE).map((name) => caches.delete(name)),
                ),
            )
            .then(() => self.clients.claim()),
    );
});

self.addEventListener("fetch", (event) => {
    if (event.request.method !== "GET") return;
    event.respondWith(
        caches
            .open(CACHE)
            .then((cache) => cache.match(event.request, { ignoreSearch: true }))
            .then((cached) => cached ?? fetch(event.request)),
    );
});
