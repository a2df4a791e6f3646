// Screenshots of real X windows for the window tests: xwd (x11-apps) grabs a window, this module
// turns its XWD dump into RGBA pixels, writes and reads PNG files, and compares two images with
// a tolerance for anti-aliasing. The golden files are ordinary PNGs a person can look at.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { deflateSync, inflateSync } from "node:zlib";

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
export const GOLDEN = join(here, "golden");
export const RESULTS = join(process.env.ORV_BUILD_DIR ?? join(here, "..", "..", "build"), "window-results");

// ------------------------------------------------------------------------------ XWD

// An XWD dump of a 24/32-bit true-colour window: {width, height, rgba}. The header is written
// most significant byte first; the pixels in the byte order the header names.
export function readXwd(buffer) {
  const field = (i) => buffer.readUInt32BE(i * 4);
  const headerSize = field(0);
  const [width, height] = [field(4), field(5)];
  const byteOrder = field(7);
  const bitsPerPixel = field(11);
  const bytesPerLine = field(12);
  const masks = [field(14), field(15), field(16)];
  const colours = field(19);
  if (field(1) !== 7) throw new Error(`XWD version ${field(1)}, expected 7`);
  if (bitsPerPixel !== 32) throw new Error(`XWD with ${bitsPerPixel} bits a pixel, expected 32`);
  const start = headerSize + colours * 12;
  const shifts = masks.map((mask) => Math.log2(mask & -mask));
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = start + y * bytesPerLine + x * 4;
      const pixel = byteOrder === 0 ? buffer.readUInt32LE(at) : buffer.readUInt32BE(at);
      const out = (y * width + x) * 4;
      for (let c = 0; c < 3; c++) rgba[out + c] = ((pixel & masks[c]) >>> shifts[c]) & 0xff;
      rgba[out + 3] = 0xff;
    }
  }
  return { width, height, rgba };
}

// The window `id` (as xwininfo prints it) as it is on the screen now, without its frame.
export async function grabWindow(id) {
  const { stdout } = await run("xwd", ["-silent", "-id", id], { encoding: "buffer", maxBuffer: 64 << 20 });
  return readXwd(stdout);
}

// ------------------------------------------------------------------------------ PNG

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
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

export function encodePng({ width, height, rgba }) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8); // 8 bits, RGBA, no interlace
  const raw = Buffer.alloc(height * (width * 4 + 1));
  for (let y = 0; y < height; y++) rgba.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  return Buffer.concat([SIGNATURE, chunk("IHDR", ihdr), chunk("IDAT", deflateSync(raw, { level: 9 })), chunk("IEND", Buffer.alloc(0))]);
}

// Reads 8-bit RGB or RGBA PNGs without interlace (what encodePng and common tools write).
export function decodePng(buffer) {
  if (!buffer.subarray(0, 8).equals(SIGNATURE)) throw new Error("not a PNG file");
  let at = 8;
  let header;
  const data = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at);
    const type = buffer.toString("latin1", at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9], interlace: body[12] };
    if (type === "IDAT") data.push(body);
    at += length + 12;
  }
  const { width, height, depth, colour, interlace } = header;
  if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0) {
    throw new Error(`unsupported PNG (depth ${depth}, colour type ${colour}, interlace ${interlace})`);
  }
  const channels = colour === 6 ? 4 : 3;
  const stride = width * channels;
  const raw = inflateSync(Buffer.concat(data));
  const lines = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const left = i >= channels ? lines[y * stride + i - channels] : 0;
      const up = y > 0 ? lines[(y - 1) * stride + i] : 0;
      const corner = y > 0 && i >= channels ? lines[(y - 1) * stride + i - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = left;
      else if (filter === 2) predictor = up;
      else if (filter === 3) predictor = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        predictor = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      lines[y * stride + i] = (line[i] + predictor) & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4, 0xff);
  for (let p = 0; p < width * height; p++) lines.copy(rgba, p * 4, p * channels, p * channels + 3);
  return { width, height, rgba };
}

// ------------------------------------------------------------------------------ goldens

// Share of pixels whose colour differs by more than `threshold` in some channel.
export function differingShare(one, two, threshold = 40) {
  let differing = 0;
  for (let i = 0; i < one.rgba.length; i += 4) {
    if (
      Math.abs(one.rgba[i] - two.rgba[i]) > threshold ||
      Math.abs(one.rgba[i + 1] - two.rgba[i + 1]) > threshold ||
      Math.abs(one.rgba[i + 2] - two.rgba[i + 2]) > threshold
    ) differing += 1;
  }
  return differing / (one.width * one.height);
}

/**
 * Keeps `image` as <build>/window-results/<name> and compares it with tests/window/golden/<name>.
 * The first run (or ORV_UPDATE_GOLDEN=1) writes the golden; later runs need the same size and
 * fewer than `tolerance` of the pixels differing, room for anti-aliasing and text hinting.
 */
export function expectGolden(name, image, { tolerance = 0.005 } = {}) {
  mkdirSync(RESULTS, { recursive: true });
  const png = encodePng(image);
  writeFileSync(join(RESULTS, name), png);
  const golden = join(GOLDEN, name);
  if (process.env.ORV_UPDATE_GOLDEN === "1" || !existsSync(golden)) {
    mkdirSync(GOLDEN, { recursive: true });
    writeFileSync(golden, png);
    return;
  }
  const expected = decodePng(readFileSync(golden));
  assert.deepEqual([image.width, image.height], [expected.width, expected.height], `${name}: the golden's size`);
  const share = differingShare(expected, image);
  assert.ok(share < tolerance, `${name}: ${(share * 100).toFixed(2)} % of the pixels differ (new image in ${RESULTS})`);
}
