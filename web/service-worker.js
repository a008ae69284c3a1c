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

// What the browser loads for the page by itself, once the page has loaded:
// the tab's icon.  Chromium asks for it as a plain request, which takes a
// copy without validators for stale, so if the install had fetched it first,
// the icon would be downloaded twice.  It is kept from the browser's own
// request instead: the copy that the browser's cache already holds, or the
// one that passes through the fetch handler below.
const BROWSER_LOADS = new Set(["favicon.ico"]);

// The copy of `file` in the browser's HTTP cache, stale or not, if it is this
// build's; nothing is asked of the host.
async function cachedCopy(file, hash) {
    try {
        const response = await fetch(file, { cache: "only-if-cached", mode: "same-origin" });
        if (response.ok && (await sha256(response)) === hash) return response;
    } catch {
        // not in the browser's cache
    }
    return undefined;
}

// Puts into this build's cache what the browser's HTTP cache holds of the
// files that the browser loads by itself and that the cache still lacks.
async function keepBrowserLoads() {
    const cache = await caches.open(CACHE);
    await Promise.all(
        FILES.filter(([file]) => BROWSER_LOADS.has(file)).map(async ([file, hash]) => {
            if (await cache.match(file)) return;
            const response = await cachedCopy(file, hash);
            if (response) await cache.put(file, response);
        }),
    );
}

self.addEventListener("install", (event) => {
    event.waitUntil(
        (async () => {
            const fetched = FILES.filter(([file]) => !BROWSER_LOADS.has(file));
            const responses = await Promise.all(fetched.map(([file, hash]) => fetchFile(file, hash)));
            const cache = await caches.open(CACHE);
            await Promise.all(
                fetched.map(([file], index) => {
                    const response = responses[index];
                    // The page by either of its addresses.
                    if (file === "./") return Promise.all([cache.put(file, response.clone()), cache.put("index.html", response)]);
                    return cache.put(file, response);
                }),
            );
            await keepBrowserLoads();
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
            .then(() => self.clients.claim())
            // Once the page is controlled the icon's request passes through
            // the fetch handler; one made since the install may be cached.
            .then(keepBrowserLoads),
    );
});

// The build's hash of each file the browser loads by itself, by its address.
const BROWSER_LOAD_HASHES = new Map(
    FILES.filter(([file]) => BROWSER_LOADS.has(file)).map(([file, hash]) => [
        new URL(file, self.registration.scope).href,
        [file, hash],
    ]),
);

// A file that the browser loads by itself, asked for by the browser and not
// yet kept: the copy in the browser's HTTP cache, which an earlier request
// made before the page was controlled may have left there, or else fetched as
// the browser asked; kept if it is this build's.
async function fetchAndKeep(event, file, hash) {
    const cached = await cachedCopy(file, hash);
    if (cached) {
        await (await caches.open(CACHE)).put(file, cached.clone());
        return cached;
    }
    const response = await fetch(event.request);
    if (response.ok) {
        const copy = response.clone();
        event.waitUntil(
            sha256(copy).then(async (actual) => {
                if (actual === hash) await (await caches.open(CACHE)).put(file, copy);
            }),
        );
    }
    return response;
}

self.addEventListener("fetch", (event) => {
    if (event.request.method !== "GET") return;
    const url = new URL(event.request.url);
    url.search = "";
    const browserLoad = BROWSER_LOAD_HASHES.get(url.href);
    // A later visit keeps what a first one's browser loaded uncontrolled.
    if (event.request.mode === "navigate") event.waitUntil(keepBrowserLoads());
    event.respondWith(
        caches
            .open(CACHE)
            .then((cache) => cache.match(event.request, { ignoreSearch: true }))
            .then((cached) => cached ?? (browserLoad ? fetchAndKeep(event, ...browserLoad) : fetch(event.request))),
    );
});
