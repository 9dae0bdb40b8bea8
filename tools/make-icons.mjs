// Draws the application icons and the link-sharing image into web/.
// Run: node tools/make-icons.mjs   (Node built-ins only; the output is byte-for-byte reproducible)
import { deflateSync } from 'node:zlib';
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const WEB = fileURLToPath(new URL('../web/', import.meta.url));

const BLUE = [67, 97, 238];
const VIOLET = [124, 58, 237];
const WHITE = [255, 255, 255];
const LILAC = [221, 214, 254];
const NAVY = [21, 32, 59];
const SAMPLES = 4; // per axis, for smooth edges

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

function encodePng(image) {
  const { width, height, pixels } = image;
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 4 + 1);
    raw[row] = 0; // no filter
    for (let i = 0; i < width * 4; i++) raw[row + 1 + i] = Math.round(Math.min(255, Math.max(0, pixels[y * width * 4 + i])));
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function createImage(width, height) {
  return { width, height, pixels: new Float64Array(width * height * 4) };
}

function mix(a, b, t) {
  return a.map((value, i) => value + (b[i] - value) * t);
}

// Paints colour (a function of the pixel centre) over the pixels inside the shape, alpha-blended.
function paint(image, shape, colour) {
  const { width, pixels } = image;
  const [left, top, right, bottom] = shape.bounds.map(Math.floor);
  for (let y = Math.max(0, top); y <= Math.min(image.height - 1, bottom); y++) {
    for (let x = Math.max(0, left); x <= Math.min(width - 1, right); x++) {
      let hits = 0;
      for (let sy = 0; sy < SAMPLES; sy++) {
        for (let sx = 0; sx < SAMPLES; sx++) {
          if (shape.contains(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES)) hits++;
        }
      }
      if (!hits) continue;
      const [r, g, b, a = 1] = colour(x + 0.5, y + 0.5);
      const cover = (hits / (SAMPLES * SAMPLES)) * a;
      const i = (y * width + x) * 4;
      const under = pixels[i + 3] / 255;
      const out = cover + under * (1 - cover);
      for (const [k, value] of [[0, r], [1, g], [2, b]]) {
        pixels[i + k] = out ? (value * cover + pixels[i + k] * under * (1 - cover)) / out : 0;
      }
      pixels[i + 3] = out * 255;
    }
  }
}

function roundedRect(x, y, w, h, r) {
  return {
    bounds: [x, y, x + w, y + h],
    contains(px, py) {
      if (px < x || px > x + w || py < y || py > y + h) return false;
      const dx = Math.max(x + r - px, px - (x + w - r), 0);
      const dy = Math.max(y + r - py, py - (y + h - r), 0);
      return dx * dx + dy * dy <= r * r;
    },
  };
}

function diagonalGradient(x, y, size, from, to) {
  return (px, py) => mix(from, to, Math.min(1, Math.max(0, ((px - x) + (py - y)) / (2 * size))));
}

// The monogram: a white T and a lilac F drawn from bars, inside a square of the given size.
function drawMonogram(image, x, y, size) {
  const u = size / 32;
  const bar = (bx, by, bw, bh, colour) => paint(image, roundedRect(x + bx * u, y + by * u, bw * u, bh * u, 0.8 * u), () => colour);
  bar(5, 8, 11, 3.2, WHITE);
  bar(8.9, 8, 3.2, 16, WHITE);
  bar(17.5, 8, 3.2, 16, LILAC);
  bar(17.5, 8, 9.5, 3.2, LILAC);
  bar(17.5, 14.6, 7.5, 3, LILAC);
}

function drawIcon(image, x, y, size) {
  paint(image, roundedRect(x, y, size, size, size * 0.22), diagonalGradient(x, y, size, BLUE, VIOLET));
  drawMonogram(image, x, y, size);
}

function appIcon(size) {
  const image = createImage(size, size);
  drawIcon(image, 0, 0, size);
  return image;
}

// Link preview: navy backdrop, the icon and a stylised invoice card.
function sharingImage() {
  const width = 1734;
  const height = 907;
  const image = createImage(width, height);
  paint(image, roundedRect(0, 0, width, height, 0), (px, py) => mix(NAVY, [38, 58, 107], (px / width + py / height) / 2));
  paint(image, roundedRect(-200, -300, 900, 900, 450), () => [...VIOLET, 0.18]);
  drawIcon(image, 150, 303, 300);
  const card = { x: 820, y: 150, w: 760, h: 600 };
  paint(image, roundedRect(card.x, card.y, card.w, card.h, 36), () => WHITE);
  paint(image, roundedRect(card.x, card.y, card.w, 120, 36), diagonalGradient(card.x, card.y, card.w, BLUE, VIOLET));
  paint(image, roundedRect(card.x, card.y + 84, card.w, 36, 0), diagonalGradient(card.x, card.y, card.w, BLUE, VIOLET));
  paint(image, roundedRect(card.x + 50, card.y + 40, 260, 36, 10), () => WHITE);
  for (let row = 0; row < 4; row++) {
    const top = card.y + 180 + row * 80;
    paint(image, roundedRect(card.x + 50, top, 380, 26, 8), () => [220, 228, 239]);
    paint(image, roundedRect(card.x + card.w - 230, top, 180, 26, 8), () => [200, 210, 235]);
  }
  paint(image, roundedRect(card.x + card.w - 330, card.y + card.h - 100, 280, 50, 14), () => [17, 155, 103]);
  return image;
}

const outputs = {
  'icon-192.png': appIcon(192),
  'icon-512.png': appIcon(512),
  'og-tarven.png': sharingImage(),
};
for (const [name, image] of Object.entries(outputs)) {
  writeFileSync(WEB + name, encodePng(image));
  console.log(`${name}: ${image.width}x${image.height}`);
}
