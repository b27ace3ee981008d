// Composites every frame of an Aseprite file from what the ase-parser
// package reads, as a check of tilecast's own compositing: the shown layers
// (visible, not reference layers, in shown groups) from the bottom up, normal
// blend at full opacity, tilemaps drawn tile by tile. Prints one JSON object:
// per frame the canvas as hex, four bytes a pixel (indexed files: the index,
// 0, 0, then 255 where a layer set it, else 0 0 0 0), or the name of the first
// shown layer drawn in another blend mode or opacity.
// Usage: node ase_composite.js FILE MODULES_FOLDER
'use strict';
const {read} = require('./ase_peer.js');

const {ase, flags: headerFlags} = read(process.argv[2]);

const indexed = ase.colorDepth === 8;
const bytes = ase.colorDepth / 8;
// Which layers are drawn: a hidden group hides what it holds.
const shown = [];
const stack = [];
ase.layers.forEach((layer, i) => {
  stack.length = Math.min(stack.length, layer.layerChildLevel);
  const parentShown = stack.length === 0 || shown[stack[stack.length - 1]];
  shown[i] = parentShown && layer.flags.visible && !layer.flags.reference;
  if (layer.type === 1) stack.push(i);
});

function mul(a, b) { const t = a * b + 128; return ((t >> 8) + t) >> 8; }

function pixelOf(data, at) {
  if (bytes === 4) return [data[at], data[at + 1], data[at + 2], data[at + 3]];
  if (bytes === 2) return [data[at], data[at], data[at], data[at + 1]];
  return [data[at]];
}

// The cel's pixels as a picture of the sprite's depth: tilemaps drawn out.
function celPicture(cel, layer) {
  if (cel.celType !== 3) return {w: cel.w, h: cel.h, data: cel.rawCelData};
  const set = ase.tilesets.find((t) => t.id === layer.tilesetIndex);
  const tw = set.tileWidth, th = set.tileHeight;
  const w = cel.w * tw, h = cel.h * th;
  const data = Buffer.alloc(w * h * bytes, indexed ? ase.paletteIndex : 0);
  const m = cel.tilemapMetadata;
  const shift = Math.log2(m.bitmaskForTileId & -m.bitmaskForTileId);
  for (let r = 0; r < cel.h; ++r) for (let c = 0; c < cel.w; ++c) {
    const t = cel.rawCelData.readUInt32LE((r * cel.w + c) * 4);
    const id = ((t & m.bitmaskForTileId) >>> 0) >>> shift;
    if (id === 0 || id >= set.tileCount || !set.rawTilesetData) continue;
    const fx = (t & m.bitmaskForXFlip) >>> 0 === m.bitmaskForXFlip >>> 0 && m.bitmaskForXFlip !== 0;
    const fy = (t & m.bitmaskForYFlip) >>> 0 === m.bitmaskForYFlip >>> 0 && m.bitmaskForYFlip !== 0;
    const fd = (t & m.bitmaskFor90CWRotation) >>> 0 === m.bitmaskFor90CWRotation >>> 0 && m.bitmaskFor90CWRotation !== 0;
    for (let v = 0; v < th; ++v) for (let u = 0; u < tw; ++u) {
      let su = fx ? tw - 1 - u : u, sv = fy ? th - 1 - v : v;
      if (fd) [su, sv] = [sv, su];
      if (su >= tw || sv >= th) continue;
      const from = ((id * th + sv) * tw + su) * bytes;
      const to = ((r * th + v) * w + c * tw + u) * bytes;
      set.rawTilesetData.copy(data, to, from, from + bytes);
    }
  }
  return {w, h, data};
}

const frames = ase.frames.map((frame) => {
  const canvas = Buffer.alloc(ase.width * ase.height * 4, 0);
  const cels = frame.cels.filter((cel) => cel.layerIndex < ase.layers.length && shown[cel.layerIndex] &&
                                          ase.layers[cel.layerIndex].type !== 1 && cel.rawCelData)
                   .sort((a, b) => (a.layerIndex + (a.zIndex || 0)) - (b.layerIndex + (b.zIndex || 0)) ||
                                   (a.zIndex || 0) - (b.zIndex || 0));
  for (const cel of cels) {
    const layer = ase.layers[cel.layerIndex];
    const background = layer.flags.background;
    const layerOpacity = (headerFlags & 1) ? layer.opacity : 255;
    if (!background && (layer.blendMode !== 0 || layerOpacity !== 255 || cel.opacity !== 255)) return {refused: layer.name};
    const picture = celPicture(cel, layer);
    for (let y = 0; y < picture.h; ++y) for (let x = 0; x < picture.w; ++x) {
      const cx = cel.xpos + x, cy = cel.ypos + y;
      if (cx < 0 || cy < 0 || cx >= ase.width || cy >= ase.height) continue;
      const s = pixelOf(picture.data, (y * picture.w + x) * bytes);
      const at = (cy * ase.width + cx) * 4;
      if (indexed) {
        if (s[0] === ase.paletteIndex && !background) continue;
        canvas[at] = s[0]; canvas[at + 3] = 255;
        continue;
      }
      const ba = canvas[at + 3];
      if (ba === 0) { for (let k = 0; k < 4; ++k) canvas[at + k] = s[k]; continue; }
      if (s[3] === 0) continue;
      const ra = s[3] + ba - mul(ba, s[3]);
      for (let k = 0; k < 3; ++k) canvas[at + k] = canvas[at + k] + Math.trunc((s[k] - canvas[at + k]) * s[3] / ra);
      canvas[at + 3] = ra;
    }
  }
  return {pixels: canvas.toString('hex')};
});
process.stdout.write(JSON.stringify({width: ase.width, height: ase.height, depth: ase.colorDepth, frames}));
