// The page tests' recorder, loaded before the page's own scripts by the tests' build of the
// site (make_site.py --test-script). With ?record=N it keeps in kakkademo.log() every
// picture that the canvas shows during scene N, as its time and its colours counted on the
// canvas at each animation frame ([time, [[0xRRGGBB, pixels], ...]]), and every gentle
// scanout that the program tells ([page time, seconds, began, palette asked for (768
// 6-bit bytes), colours drawn (768 bytes)], the two in hex, each null when it is the one
// before). Watch again empties both, as it does the page's other records.
'use strict';

(function () {
  const query = new URLSearchParams(location.search);
  if (!query.has('record')) return;
  const recordScene = Number(query.get('record'));
  const canvas = document.getElementById('canvas');
  // Made before the page's own, which then draws into this one, kept for reading back.
  const context2d = canvas.getContext('2d', { alpha: false, willReadFrequently: true });

  function hex(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i++) {
      text += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
    }
    return text;
  }

  // Once the page's scripts have run: its status and log (window.kakkaPageParts) and the
  // program's Module.
  document.addEventListener('DOMContentLoaded', () => {
    const { status, log, picture } = window.kakkaPageParts;

    function recordPictures() {
      if (status.state === 'ended') return;
      if (status.state === 'show' && status.scene === recordScene && picture.width === 320) {
        const data = context2d.getImageData(0, 0, canvas.width, canvas.height).data;
        const counts = new Map();
        for (let i = 0; i < data.length; i += 4) {
          const rgb = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
          counts.set(rgb, (counts.get(rgb) || 0) + 1);
        }
        log.pictures.push([performance.now(), [...counts.entries()]]);
      }
      requestAnimationFrame(recordPictures);
    }
    requestAnimationFrame(recordPictures);

    let lastRequested = null;
    let lastShown = null;
    Module.onGentleScanout = (seconds, began, requested, shown) => {
      const heap = Module.HEAPU8;
      const asked = hex(heap.subarray(requested, requested + 768));
      const drawn = hex(heap.subarray(shown, shown + 768));
      log.scanouts.push([performance.now(), seconds, began,
                         asked === lastRequested ? null : asked,
                         drawn === lastShown ? null : drawn]);
      lastRequested = asked;
      lastShown = drawn;
    };
  });
})();
