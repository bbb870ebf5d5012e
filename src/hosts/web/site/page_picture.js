// The picture on the page: the program's pictures drawn on the canvas at the largest sharp
// size that fits, fitted again whenever the page's boxes change, and fullscreen (or, where
// the browser has none for elements, a view that fills the page).
'use strict';

// The script's own names stay in this block; what the others use goes into `parts`.
{
  const parts = window.kakkaPageParts;
  const { main, canvas, screenBox, panel, warningText, side, fullscreenButton } = parts.dom;
  const context2d = canvas.getContext('2d', { alpha: false });

  // The program's last picture (colour indices and their colours), kept so that it can be
  // drawn again at another scale, and how the canvas holds it: each pixel repeated
  // `scaleX` times across and `scaleY` times down.
  const shown = { width: 0, height: 0, indices: null, rgba: new Uint32Array(256),
                  scaleX: 1, scaleY: 1, image: null };
  const TEXT_WIDTH = 720;
  const TEXT_HEIGHT = 400;
  // Beside the picture, the warning and the controls keep at least this width.
  const SIDE_LEAST = 220;
  // The room for the picture, in CSS pixels: the largest 4:3 area that fits its box.
  let area = 320;

  // Rows `first` to `first + count` of the picture into the canvas, scaled up.
  function drawRows(first, count) {
    const { width, indices, rgba, scaleX, scaleY, image } = shown;
    const pixels = new Uint32Array(image.data.buffer);
    const across = width * scaleX;
    for (let y = first; y < first + count; y++) {
      const start = y * scaleY * across;
      let at = start;
      const row = y * width;
      for (let x = 0; x < width; x++) {
        const colour = rgba[indices[row + x]];
        for (let copy = 0; copy < scaleX; copy++) pixels[at++] = colour;
      }
      for (let copy = 1; copy < scaleY; copy++) {
        pixels.copyWithin(start + copy * across, start, start + across);
      }
    }
    context2d.putImageData(image, 0, 0, 0, first * scaleY, across, count * scaleY);
    if (parts.crt) parts.crt.drawn(shown, first, count);
  }

  // The picture's size on the page, and the canvas's scale for it. The graphics mode at 4:3
  // in whole multiples of 320 x 240 device pixels where one fits on a screen of coarse
  // pixels (a dense screen's, two device pixels or more to the page's pixel, the whole
  // area: its uneven pixels are too small to see), drawn sharp. The text screen in the
  // whole area, whose 720 x 400 pixels seldom fit it in whole multiples: there the canvas
  // holds it scaled up by whole numbers to at least its size on the screen, and the
  // browser smooths it down from that, so that every glyph keeps its strokes.
  function sizePicture() {
    const ratio = window.devicePixelRatio || 1;
    const text = shown.width !== 320;
    let width = area;
    if (!text && ratio < 2 && area * ratio >= 320) {
      width = Math.floor(area * ratio / 320) * 320 / ratio;
    }
    const height = width * 3 / 4;
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    if (shown.indices === null) return;
    let scaleX = 1;
    let scaleY = 1;
    if (text) {
      scaleX = Math.max(1, Math.ceil(Math.round(width * ratio) / TEXT_WIDTH));
      scaleY = Math.max(1, Math.ceil(Math.round(height * ratio) / TEXT_HEIGHT));
    }
    const exact = !text || (Math.round(width * ratio) === shown.width * scaleX &&
                            Math.round(height * ratio) === shown.height * scaleY);
    canvas.classList.toggle('smooth', !exact);
    if (canvas.width !== shown.width * scaleX || canvas.height !== shown.height * scaleY ||
        shown.image === null) {
      shown.scaleX = scaleX;
      shown.scaleY = scaleY;
      canvas.width = shown.width * scaleX;
      canvas.height = shown.height * scaleY;
      shown.image = context2d.createImageData(canvas.width, canvas.height);
      drawRows(0, shown.height);
    }
    if (parts.crt) parts.crt.sized(shown);
  }

  // The area in the picture's box; wider than tall, the page is laid out in a row and the
  // box takes the area's width, the rest going to the column beside it.
  function fitPicture() {
    const ratio = window.devicePixelRatio || 1;
    const style = getComputedStyle(main);
    const beside = !document.body.classList.contains('full') && style.display === 'flex' &&
      style.flexDirection === 'row';
    let width;
    let height;
    if (beside) {
      width = main.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) -
        (parseFloat(style.columnGap) || 0) - SIDE_LEAST;
      height = main.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
    } else {
      screenBox.style.width = '';
      const box = screenBox.getBoundingClientRect();
      width = box.width;
      height = box.height;
    }
    // In whole device pixels, four of them at a time, so that its height at 4:3 is whole too.
    area = Math.max(4, Math.floor(Math.min(width, height * 4 / 3) * ratio / 4) * 4) / ratio;
    if (beside) screenBox.style.width = area + 'px';
    sizePicture();
    // Beside the picture, where the column is too short for all it holds, the warning's text
    // scrolls in a box of the height left for it (a line at least).
    warningText.style.maxHeight = '';
    const over = beside ? side.scrollHeight - side.clientHeight : 0;
    if (over > 0) {
      const line = parseFloat(getComputedStyle(warningText).lineHeight) || 21;
      warningText.style.maxHeight = Math.max(line, warningText.clientHeight - over) + 'px';
    }
  }
  // The fit changes the size of a box it observes: it runs at the next frame, not inside
  // the observer's own delivery (which would be a resize loop), once however many boxes
  // changed.
  let fitAsked = false;
  function fitAtNextFrame() {
    if (fitAsked) return;
    fitAsked = true;
    requestAnimationFrame(() => {
      fitAsked = false;
      fitPicture();
    });
  }
  if (typeof ResizeObserver === 'function') {
    const observer = new ResizeObserver(fitAtNextFrame);
    for (const box of [screenBox, main, panel]) observer.observe(box);
  }
  window.addEventListener('resize', fitPicture);
  fitPicture();

  // A picture of colour indices (at `indices` in the program's memory) with its 8-bit
  // colours (3 bytes each, at `colours`), of which rows `first` to `first + rows` have
  // changed; the page shows it at 4:3.
  function showPicture(width, height, indices, colours, count, first, rows) {
    const heap = Module.HEAPU8;
    // Little-endian RGBA words.
    for (let i = 0; i < count; i++) {
      const at = colours + 3 * i;
      shown.rgba[i] = 0xff000000 | (heap[at + 2] << 16) | (heap[at + 1] << 8) | heap[at];
    }
    if (width !== shown.width || height !== shown.height) {
      shown.width = width;
      shown.height = height;
      shown.indices = new Uint8Array(width * height);
      shown.image = null;
      first = 0;
      rows = height;
    }
    shown.indices.set(heap.subarray(indices + first * width, indices + (first + rows) * width),
                      first * width);
    if (shown.image === null) sizePicture();
    else drawRows(first, rows);
  }

  // Fullscreen (or the page-filling view) holds the page, which then shows the picture
  // alone with the gentle checkbox and the way back in its corners (body.full).
  const fullscreenApi = parts.fullscreenApi;
  function requestFullscreen() {
    const request = main.requestFullscreen || main.webkitRequestFullscreen;
    return Promise.resolve(request.call(main)).catch(() => {});
  }
  function showFullView(full) {
    document.body.classList.toggle('full', full);
    fullscreenButton.textContent = full ? (fullscreenApi ? 'Leave fullscreen' : 'Leave the full view')
      : (fullscreenApi ? 'Fullscreen' : 'Fill the screen');
    fitPicture();
  }
  function toggleFullscreen() {
    if (fullscreenApi) {
      const exit = document.exitFullscreen || document.webkitExitFullscreen;
      if (document.fullscreenElement || document.webkitFullscreenElement) exit.call(document);
      else requestFullscreen();
    } else {
      const filling = !document.body.classList.contains('filling');
      document.body.classList.toggle('filling', filling);
      showFullView(filling);
    }
  }
  // Added to the home screen, a page without fullscreen opens without the browser around it.
  if (!fullscreenApi) fullscreenButton.textContent = 'Fill the screen';
  for (const change of ['fullscreenchange', 'webkitfullscreenchange']) {
    document.addEventListener(change, () => {
      showFullView(!!(document.fullscreenElement || document.webkitFullscreenElement));
    });
  }
  fullscreenButton.addEventListener('click', toggleFullscreen);

  parts.picture = {
    TEXT_WIDTH,
    // The size of the picture shown (0 x 0 before the first).
    get width() { return shown.width; },
    show: showPicture,
    fit: fitPicture,
    requestFullscreen,
    toggleFullscreen,
  };
}
