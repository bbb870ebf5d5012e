// The site's service worker (service-worker.js on the site): it keeps every build of the
// site whole, each in a cache of its own, so that a page plays with no network after the
// first visit and a page of one build never gets a file of another. The site's build
// writes its build's id (the one in index.html's <meta name="kakka-build">) and the list
// of its files (each named by its content) into this script; a new build thus brings a new
// script, which the browser installs at the next visit.
//
// - Installing fetches the build's index.html and every file it names past the browser's
//   HTTP cache (cache: 'reload'), whatever the host's caching headers, and checks each:
//   the page must carry this build's id, a file the digest in its name. A file that
//   another build's cache holds already (the same name is the same content) is taken from
//   there. A cache is marked whole last; an install that fails (the network gone
//   midway, a host still serving another build) leaves no cache, and the browser tries
//   again at a later visit. The new worker takes over at once: it answers the pages of
//   the old build from the old build's cache as well.
// - A page (the folder, index.html) goes to the network for at most PAGE_LIMIT_MS, then
//   comes from the cache. The network's page is answered when its build is whole here (or
//   when nothing is kept yet); a page of a build that is not, the newest whole build
//   answers from its cache instead, while the browser installs the new one. The page then
//   offers a reload ("A new version is ready"), and the next visit takes it up.
// - A file named by its content comes from whichever cache holds it, else the network.
// - A build's cache is deleted once no open page is of that build and a newer one is
//   whole; each page says its build when asked (updates.js), and one that does not
//   answer keeps every cache. A tab that closes tells nothing, so this is looked at when
//   a worker takes over, at each visit and whenever a page starts.
// Anything else on the server is left to the network.
'use strict';

const BUILD = 'unbuilt';
const FILES = [];
const PREFIX = 'kakkademo-build-';
const CACHE = PREFIX + BUILD;
const PAGE = 'index.html';
// The entry that marks a cache whole: the build and when it was made whole.
const WHOLE = '.kakkademo-whole';
// How long a page's request waits for the network before the kept page answers.
const PAGE_LIMIT_MS = 3000;
// How long a page has to say which build it is.
const ANSWER_LIMIT_MS = 3000;

// The types the site's files are served with, whatever the host says.
const TYPES = { html: 'text/html; charset=utf-8', js: 'text/javascript; charset=utf-8',
                wasm: 'application/wasm', txt: 'text/plain; charset=utf-8',
                png: 'image/png', webmanifest: 'application/manifest+json' };

const scoped = (name) => new URL(name, self.registration.scope).href;
const buildOfPage = (text) => {
  const found = /<meta name="kakka-build" content="([0-9a-f]+)">/.exec(text);
  return found ? found[1] : null;
};
// A content name: STEM.DIGEST or STEM.DIGEST.EXTENSION, the digest 12 hex digits of the
// content's SHA-256.
const digestInName = (name) => {
  const found = /^[^./]+\.([0-9a-f]{12})(?:\.[^/]*)?$/.exec(name);
  return found ? found[1] : null;
};
const lastPart = (url) => url.pathname.slice(url.pathname.lastIndexOf('/') + 1);

async function digestOf(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

function keptResponse(name, bytes, fallbackType) {
  const extension = name.slice(name.lastIndexOf('.') + 1);
  const type = TYPES[extension] || fallbackType || 'application/octet-stream';
  return new Response(bytes, { headers: { 'Content-Type': type } });
}

// ---- Installing a build ---------------------------------------------------------------

// One file of this build, checked against its name (the page against this build's id).
async function fetchChecked(name) {
  const url = scoped(name);
  if (name !== PAGE) {
    const held = await caches.match(url);
    if (held) {
      const bytes = await held.arrayBuffer();
      if ((await digestOf(bytes)).startsWith(digestInName(name))) return keptResponse(name, bytes);
    }
  }
  const response = await fetch(url, { cache: 'reload', credentials: 'same-origin' });
  if (!response.ok) throw new Error(name + ': the server answered ' + response.status);
  const bytes = await response.arrayBuffer();
  if (name === PAGE) {
    const build = buildOfPage(new TextDecoder().decode(bytes));
    if (build !== BUILD) throw new Error('the server\'s page is of build ' + build);
  } else if (digestInName(name) && !(await digestOf(bytes)).startsWith(digestInName(name))) {
    throw new Error(name + ' is not the file of that name (cut short or changed)');
  }
  return keptResponse(name, bytes, response.headers.get('Content-Type'));
}

async function installBuild() {
  const cache = await caches.open(CACHE);
  const wasWhole = !!(await cache.match(scoped(WHOLE)));
  try {
    if (!wasWhole) {
      // Every download ends before a failure deletes the cache, so that no late put lands
      // in a cache of a build that failed.
      const results = await Promise.allSettled([PAGE, ...FILES].map(async (name) => {
        await cache.put(scoped(name), await fetchChecked(name));
      }));
      const failed = results.find((result) => result.status === 'rejected');
      if (failed) throw failed.reason;
    }
    // Made whole now (again, for a build that a host brings back): the newest.
    await cache.put(scoped(WHOLE), new Response(JSON.stringify({ build: BUILD, at: Date.now() })));
    if (!(await caches.keys()).includes(CACHE)) throw new Error('the cache went away');
  } catch (error) {
    if (!wasWhole) await caches.delete(CACHE);
    throw error;
  }
}

// The builds kept whole, the newest first.
async function wholeBuilds() {
  const builds = [];
  for (const name of await caches.keys()) {
    if (!name.startsWith(PREFIX)) continue;
    const cache = await caches.open(name);
    const mark = await cache.match(scoped(WHOLE));
    if (!mark) continue;
    const { at } = await mark.json();
    builds.push({ name, build: name.slice(PREFIX.length), cache, at });
  }
  return builds.sort((a, b) => b.at - a.at);
}

// ---- Which builds are in use ------------------------------------------------------------

function askBuild(client) {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    const timer = setTimeout(() => resolve(null), ANSWER_LIMIT_MS);
    channel.port1.onmessage = (event) => {
      clearTimeout(timer);
      const build = event.data && event.data.build;
      resolve(typeof build === 'string' ? build : null);
    };
    client.postMessage({ type: 'kakka-which-build' }, [channel.port2]);
  });
}

// Deletes the caches of builds that no open page is of, but for the newest whole one (and
// `alsoKept`: a page being answered, not yet among the open ones). A cache not yet whole
// stays while a worker is installing. The caches of the site's earlier service workers
// (kakkademo-VERSION) go with the rest.
async function prune(alsoKept = []) {
  const pages = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
  const used = await Promise.all(pages.map(askBuild));
  if (used.includes(null)) return;
  const whole = await wholeBuilds();
  const kept = new Set([...used, ...alsoKept]);
  if (whole.length) kept.add(whole[0].build);
  const installing = self.registration.installing !== null;
  for (const name of await caches.keys()) {
    if (!name.startsWith('kakkademo-')) continue;
    const build = name.startsWith(PREFIX) ? name.slice(PREFIX.length) : null;
    if (build !== null && kept.has(build)) continue;
    if (build !== null && installing && !whole.some((found) => found.name === name)) continue;
    await caches.delete(name);
  }
}

async function tellPages(message) {
  const pages = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
  for (const page of pages) page.postMessage(message);
}

// ---- Answering --------------------------------------------------------------------------

const delay = (ms) => new Promise((resolve) => setTimeout(() => resolve(null), ms));

// The page of the network (its response and text), or null when it did not come.
function pageFromNetwork(url, abort) {
  return fetch(url, { cache: 'no-cache', credentials: 'same-origin', signal: abort.signal })
    .then(async (response) => ({ response, text: await response.text() }))
    .catch(() => null);
}

// The page and the build it is of.
async function answerPage(request) {
  const abort = new AbortController();
  const network = pageFromNetwork(request.url, abort);
  const whole = await wholeBuilds();
  // With nothing kept, the network has all the time it takes.
  const answer = whole.length ? await Promise.race([network, delay(PAGE_LIMIT_MS)]) : await network;
  if (answer === null) abort.abort();
  const build = answer && answer.response.ok ? buildOfPage(answer.text) : null;
  if (answer && (!whole.length || whole.some((found) => found.build === build))) {
    const { response, text } = answer;
    return { build, response: new Response(text, {
      status: response.status, statusText: response.statusText,
      headers: { 'Content-Type': response.headers.get('Content-Type') || TYPES.html } }) };
  }
  if (whole.length) {
    // A build not kept whole here is installed (the browser checks anyway; once more is free).
    if (build) self.registration.update().catch(() => {});
    return { build: whole[0].build, response: await whole[0].cache.match(scoped(PAGE)) };
  }
  return { build: null, response: Response.error() };
}

async function answerFile(request) {
  const held = await caches.match(request, { ignoreSearch: true });
  return held || fetch(request);
}

// The page's own addresses: the folder and its index.html, with any query.
function isPage(url) {
  const folder = new URL('./', self.registration.scope).pathname;
  return url.pathname === folder || url.pathname === folder + PAGE;
}

self.addEventListener('install', (event) => {
  event.waitUntil(installBuild().then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    await self.clients.claim();
    await tellPages({ type: 'kakka-ready', build: BUILD });
    await prune();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin ||
      !url.href.startsWith(self.registration.scope)) return;
  if (isPage(url)) {
    const answered = answerPage(request);
    event.respondWith(answered.then((found) => found.response));
    event.waitUntil(answered.then((found) => prune(found.build ? [found.build] : [])));
  } else if (digestInName(lastPart(url))) {
    event.respondWith(answerFile(request));
  }
});

// A page that starts says its build and asks for the newest whole one, which it offers to
// reload into when it is another.
self.addEventListener('message', (event) => {
  const message = event.data || {};
  if (message.type !== 'kakka-hello') return;
  event.waitUntil((async () => {
    const whole = await wholeBuilds();
    if (event.ports[0]) event.ports[0].postMessage({ newest: whole.length ? whole[0].build : null });
    await prune(typeof message.build === 'string' ? [message.build] : []);
  })());
});
