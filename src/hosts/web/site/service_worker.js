// The site's service worker (service-worker.js on the site): it keeps the whole site in
// the browser's cache from the first visit on, so that the page loads and plays with no
// network afterwards. The site's build writes the version and the list of its files
// (each named by its content) into this script; a new build thus brings a new script,
// which the browser installs on the next visit: it fetches the new files, then drops the
// old ones.
//
// The page (index.html, the address) is asked of the network first, so that a new build
// shows at once when there is a network, and taken from the cache when there is none;
// the site's other files are the same for ever under their names and come from the cache.
// Anything else on the server is left to the network.
'use strict';

const VERSION = 'unbuilt';
const FILES = [];
const CACHE = 'kakkademo-' + VERSION;
const PAGE = './';

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll([PAGE, ...FILES]))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names
      .filter((name) => name.startsWith('kakkademo-') && name !== CACHE)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

async function fromNetworkFirst(request) {
  const cache = await caches.open(CACHE);
  try {
    const response = await fetch(request);
    if (response.ok) await cache.put(PAGE, response.clone());
    return response;
  } catch (error) {
    const cached = await cache.match(PAGE);
    if (cached) return cached;
    throw error;
  }
}

async function fromCacheFirst(request) {
  const cached = await caches.match(request, { ignoreSearch: true });
  return cached || fetch(request);
}

// The page's own addresses: the folder and its index.html, with any query.
function isPage(url) {
  const folder = new URL(PAGE, self.registration.scope).pathname;
  return url.pathname === folder || url.pathname === folder + 'index.html';
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  if (isPage(url)) event.respondWith(fromNetworkFirst(request));
  else if (FILES.includes(url.pathname.slice(url.pathname.lastIndexOf('/') + 1)))
    event.respondWith(fromCacheFirst(request));
});
