// The page's side of the site's service worker (service_worker.js): registers it once the
// menu is up (so that its downloads do not hold the menu back), says which build this
// page is (index.html's <meta name="kakka-build">) whenever the worker asks, and offers a
// reload once a newer build is kept whole: "A new version is ready: reload", never while
// the show runs (the page's state, body[data-state], is "show" then). The reload is the
// viewer's to make; nothing reloads by itself.
'use strict';

(function () {
  if (!('serviceWorker' in navigator) || !location.protocol.startsWith('http')) return;
  const workers = navigator.serviceWorker;
  const meta = document.querySelector('meta[name="kakka-build"]');
  const build = meta ? meta.content : null;
  const offer = document.getElementById('update');
  const said = document.getElementById('said-update');
  let newer = null;

  function showOffer() {
    const shown = newer !== null && document.body.dataset.state !== 'show';
    offer.hidden = !shown;
    const text = shown ? offer.textContent : '';
    if (said.textContent !== text) said.textContent = text;
  }
  function consider(newest) {
    if (typeof newest === 'string' && build !== null && newest !== build) newer = newest;
    showOffer();
  }
  offer.addEventListener('click', () => location.reload());

  workers.addEventListener('message', (event) => {
    const message = event.data || {};
    if (message.type === 'kakka-which-build' && event.ports[0]) {
      event.ports[0].postMessage({ build });
    } else if (message.type === 'kakka-ready') {
      consider(message.build);
    }
  });
  workers.startMessages();

  // Once a worker is active: this page's build said, the newest whole one asked for.
  workers.ready.then((registration) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = (event) => consider(event.data && event.data.newest);
    registration.active.postMessage({ type: 'kakka-hello', build }, [channel.port2]);
  });

  let registered = false;
  function follow() {
    showOffer();
    if (registered || document.body.dataset.state !== 'menu') return;
    registered = true;
    workers.register('service-worker.js', { updateViaCache: 'none' })
      .catch((error) => console.warn('the site cannot be kept for offline use: ' + error));
  }
  new MutationObserver(follow).observe(document.body,
                                       { attributes: true, attributeFilter: ['data-state'] });
  follow();
})();
