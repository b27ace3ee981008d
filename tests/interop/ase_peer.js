// Reads an Aseprite file with the ase-parser package and prints what it
// found as one JSON object: the header, every frame's cels (pixels in hex),
// the tags, the palette and the slices. ase-parser reads only a frame's new
// chunk count, so a frame that gives only the old one has it copied in first.
// Usage: node ase_peer.js FILE MODULES_FOLDER
'use strict';
const fs = require('fs');
const Aseprite = require(require.resolve('ase-parser', {paths: [process.argv[3]]}));

// The file as ase-parser reads it, and its header's flags.
function read(file) {
  const buffer = Buffer.from(fs.readFileSync(file));
  const frames = buffer.readUInt16LE(6);
  for (let f = 0, at = 128; f < frames && at + 16 <= buffer.length; ++f) {
    const size = buffer.readUInt32LE(at);
    if (buffer.readUInt32LE(at + 12) === 0) buffer.writeUInt32LE(buffer.readUInt16LE(at + 6), at + 12);
    if (size < 16) break;
    at += size;
  }
  const ase = new Aseprite(buffer, 'peer.aseprite');
  ase.parse();
  return {ase, flags: buffer.readUInt32LE(14)};
}
module.exports = {read};
if (require.main !== module) return;

const {ase} = read(process.argv[2]);
const out = {
  width: ase.width,
  height: ase.height,
  depth: ase.colorDepth,
  transparent: ase.paletteIndex,
  frames: ase.frames.map((frame) => ({
    duration: frame.frameDuration,
    cels: frame.cels.map((cel) => ({
      layer: cel.layerIndex, x: cel.xpos, y: cel.ypos, w: cel.w, h: cel.h, type: cel.celType,
      opacity: cel.opacity, z: cel.zIndex || 0,
      pixels: cel.rawCelData ? Buffer.from(cel.rawCelData).toString('hex') : '',
    })),
  })),
  layers: ase.layers.map((layer) => ({name: layer.name, type: layer.type, level: layer.layerChildLevel,
                                       opacity: layer.opacity, visible: !!(layer.flags && layer.flags.visible),
                                       flags: layer.flags, blend: layer.blendMode})),
  tags: ase.tags.map((tag) => ({name: tag.name, from: tag.from, to: tag.to, direction: tag.animDirection})),
  palette: ase.palette ? ase.palette.colors.map((c) => [c.red, c.green, c.blue, c.alpha]) : [],
  slices: (ase.slices || []).map((slice) => ({
    name: slice.name,
    keys: slice.keys.map((k) => ({frame: k.frameNumber, x: k.x, y: k.y, w: k.width, h: k.height,
                                  pivot: k.pivot ? [k.pivot.x, k.pivot.y] : null})),
  })),
};
process.stdout.write(JSON.stringify(out));
