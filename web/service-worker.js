// SPDX-License-Identifier: MIT
// The site's offline copy: every file that the page loads, kept in a cache
// named from a hash of them all, so that a new build fills a cache of its
// own and the page never mixes the files of two builds.

// Filled in by the build.
const BUILD = "@FRAGMARK_SITE_HASH@";
const FILES = [@FRAGMARK_PRECACHED_FILES@];

// The scope in the name keeps copies of the site in other folders of the
// same host apart.
const PREFIX = `fragmark ${self.registration.scope} `;
const CACHE = PREFIX + BUILD;

self.addEventListener("install", (event) => {
    event.waitUntil(
        caches
            .open(CACHE)
            // Past the browser's HTTP cache, which may still hold an older build.
            .then((cache) => cache.addAll(FILES.map((file) => new Request(file, { cache: "reload" }))))
            .then(() => self.skipWaiting()),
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
