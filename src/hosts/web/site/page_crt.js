// The look of a VGA monitor on the page (the CRT look checkbox, or ?crt=1), composed by the
// browser as the window's GPU composes it: over the picture a canvas of its beam, the
// mask in device pixels multiplied into it, and a canvas of its bloom added over both.
// The program gives the pattern and the rule (src/picture/crt_look.h, through
// page_crt_look.cpp); below three device pixels a VGA line the picture stays sharp and
// the line beside the checkbox says so.
'use strict';

// The script's own names stay in this block; what the others use goes into `parts`.
{
  const parts = window.kakkaPageParts;
  const { canvas, crt: checkbox, crtNote: note } = parts.dom;

  // The checkbox, ticked from the start by ?crt=1 (or yes, true, on), switchable at any
  // time; the address follows it, so that a reload keeps the choice.
  const asked = parts.query.get('crt');
  checkbox.checked = asked !== null &&
    ['', '1', 'true', 'yes', 'on'].includes(asked.trim().toLowerCase());

  const layers = {};
  for (const name of ['beam', 'mask', 'bloom']) {
    const layer = document.createElement('canvas');
    layer.className = 'crt ' + name;
    layer.setAttribute('aria-hidden', 'true');
    layer.hidden = true;
    layers[name] = layer;
  }
  canvas.after(layers.beam, layers.mask, layers.bloom);
  const contexts = {
    beam: layers.beam.getContext('2d', { alpha: false }),
    mask: layers.mask.getContext('2d', { alpha: false }),
    bloom: layers.bloom.getContext('2d', { alpha: false }),
  };

  // The program's picture as page_picture.js keeps it, once there is one.
  let shown = null;
  let drawn = false;  // the look on the page now
  let maskSize = '';
  const images = { beam: null, bloom: null };
  let imagesNew = false;  // made anew, not drawn yet
  // Scratch in the program's memory: a band of the picture and its beam and bloom.
  let scratch = 0;
  let scratchWords = 0;

  function program() {
    return typeof Module === 'object' && typeof Module._kakka_web_crt_light === 'function';
  }

  // The overlays at the picture's place and size, and the mask for its device pixels.
  function place() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(parseFloat(canvas.style.width) * ratio);
    const height = Math.round(parseFloat(canvas.style.height) * ratio);
    const fits = program() && width > 0 && Module._kakka_web_crt_fits(height) === 1;
    const wanted = checkbox.checked && shown !== null;
    note.textContent = wanted && !fits
      ? 'The CRT look needs 3 screen pixels a VGA line (the picture 1200 high): shown sharp at this size.'
      : '';
    const was = drawn;
    drawn = wanted && fits;
    for (const layer of Object.values(layers)) {
      layer.hidden = !drawn;
      if (!drawn) continue;
      layer.style.left = canvas.offsetLeft + 'px';
      layer.style.top = canvas.offsetTop + 'px';
      layer.style.width = canvas.style.width;
      layer.style.height = canvas.style.height;
    }
    if (!drawn) return;
    if (maskSize !== width + 'x' + height) {
      maskSize = width + 'x' + height;
      layers.mask.width = width;
      layers.mask.height = height;
      const at = Module._kakka_web_crt_mask(width, height);
      const image = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, at, width * height * 4)
        .slice(), width, height);
      contexts.mask.putImageData(image, 0, 0);
    }
    for (const name of ['beam', 'bloom']) {
      const layer = layers[name];
      layer.classList.toggle('smooth', canvas.classList.contains('smooth'));
      if (layer.width !== canvas.width || layer.height !== canvas.height || images[name] === null) {
        layer.width = canvas.width;
        layer.height = canvas.height;
        images[name] = contexts[name].createImageData(canvas.width, canvas.height);
        imagesNew = true;
      }
    }
    if (!was || imagesNew) {
      imagesNew = false;
      draw(0, shown.height);
    }
  }

  // Rows `first` to `first + count` of the picture as beam and bloom, scaled up as the
  // picture's canvas holds it.
  function draw(first, count) {
    const { width, indices, rgba, scaleX, scaleY } = shown;
    const words = width * count;
    if (scratchWords < words) {
      if (scratch) Module._free(scratch);
      scratch = Module._malloc(words * 12);
      scratchWords = words;
    }
    const heap = new Uint32Array(Module.HEAPU8.buffer, scratch, words * 3);
    for (let i = 0; i < words; i++) heap[i] = rgba[indices[first * width + i]];
    // The glow spreads along a row only, so a band of rows is a picture of its own.
    Module._kakka_web_crt_light(scratch, width, count, scratch + words * 4, scratch + words * 8);
    const light = new Uint32Array(Module.HEAPU8.buffer, scratch, words * 3);
    for (const [name, offset] of [['beam', words], ['bloom', 2 * words]]) {
      const pixels = new Uint32Array(images[name].data.buffer);
      const across = width * scaleX;
      for (let y = 0; y < count; y++) {
        const start = (first + y) * scaleY * across;
        let at = start;
        for (let x = 0; x < width; x++) {
          const colour = light[offset + y * width + x];
          for (let copy = 0; copy < scaleX; copy++) pixels[at++] = colour;
        }
        for (let copy = 1; copy < scaleY; copy++) {
          pixels.copyWithin(start + copy * across, start, start + across);
        }
      }
      contexts[name].putImageData(images[name], 0, 0, 0, first * scaleY, across, count * scaleY);
    }
  }

  checkbox.addEventListener('change', () => {
    const address = new URL(location.href);
    if (checkbox.checked) address.searchParams.set('crt', '1');
    else address.searchParams.delete('crt');
    history.replaceState(null, '', address);
    if (shown !== null) place();
  });

  parts.crt = {
    // The picture's canvas has drawn these rows anew.
    drawn(picture, first, count) {
      shown = picture;
      if (drawn && images.beam !== null) draw(first, count);
    },
    // The picture's canvas has its size (and scale) set.
    sized(picture) {
      shown = picture;
      place();
    },
  };
}
