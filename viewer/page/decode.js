// Reads the capture data block that a writer puts into the page:
//   { metadata: [[key, text], ...], table: [v, ...], codeChunks: ["<base64>", ...], valueChunks: [[v, ...], ...] }
// Compact form: `table` holds the distinct values and each code chunk the
// little-endian 16-bit table indexes of CODES_PER_CHUNK samples (the last
// chunk may be shorter). Fallback form: the values themselves in
// `valueChunks`. Either way the doubles come back bit for bit.
/* exported decodeCapture */

const CODES_PER_CHUNK = 32768;

// Base64 straight into bytes where the browser can (several times faster
// than atob and a loop over its characters); atob elsewhere.
const base64IntoBytes =
  typeof Uint8Array.prototype.setFromBase64 === "function" ? nativeBase64IntoBytes : atobIntoBytes;

// Decodes `text` into `bytes`, which it must fill at most; the number of
// bytes written, or -1 when the text is not base64 or does not fit.
function nativeBase64IntoBytes(text, bytes) {
  try {
    const { read, written } = bytes.setFromBase64(text);
    return read === text.length ? written : -1;
  } catch {
    return -1;
  }
}
function atobIntoBytes(text, bytes) {
  let binary;
  try {
    binary = atob(text);
  } catch {
    return -1;
  }
  if (binary.length > bytes.length) return -1;
  for (let k = 0; k < binary.length; k++) bytes[k] = binary.charCodeAt(k);
  return binary.length;
}

// values[start..end) from the codes in `bytes`; false at a code beyond the
// table. A chunk at a time, so that the engine optimises the loop early.
function lookUp(bytes, table, values, start, end) {
  const size = table.length;
  for (let k = start, b = 2 * start; k < end; k++, b += 2) {
    const code = bytes[b] | (bytes[b + 1] << 8);
    if (code >= size) return false;
    values[k] = table[code];
  }
  return true;
}

// The values of `count` samples from the code chunks, or the number of the
// first damaged chunk (a chunk that is not a whole number of codes, a full
// chunk before the last, or a code beyond the table).
function decodeCodes(chunks, table, count) {
  const bytes = new Uint8Array(2 * count);
  let at = 0;
  for (let i = 0; i < chunks.length; i++) {
    const room = bytes.subarray(at, Math.min(bytes.length, at + 2 * CODES_PER_CHUNK));
    const written = base64IntoBytes(String(chunks[i]), room);
    if (written < 0 || written % 2 !== 0 || (i < chunks.length - 1 && written !== 2 * CODES_PER_CHUNK)) return i + 1;
    at += written;
    chunks[i] = null; // the codes live on in `bytes` only
  }
  const values = new Float64Array(at / 2);
  for (let start = 0; start < values.length; start += CODES_PER_CHUNK)
    if (!lookUp(bytes, table, values, start, Math.min(values.length, start + CODES_PER_CHUNK)))
      return start / CODES_PER_CHUNK + 1;
  return values;
}

// { metadata: Map, pairs, values: Float64Array } or { error } for a block
// that is not a capture. The chunks are released once read.
function decodeCapture(data) {
  if (!data || !Array.isArray(data.metadata)) return { error: "This page holds no capture." };
  const pairs = data.metadata
    .filter((pair) => Array.isArray(pair) && pair.length === 2)
    .map(([key, text]) => [String(key), String(text)]);
  const result = { metadata: new Map(pairs), pairs };
  const table = Float64Array.from(Array.isArray(data.table) ? data.table : []);
  const codeChunks = Array.isArray(data.codeChunks) ? data.codeChunks : [];
  const valueChunks = Array.isArray(data.valueChunks) ? data.valueChunks : [];
  if (codeChunks.length > 0 && valueChunks.length > 0)
    return { error: "The page's capture data is damaged (two forms at once)." };

  if (codeChunks.length > 0) {
    // Every chunk but the last is full; the last one's length comes from its text.
    const lastBytes = Math.floor((String(codeChunks.at(-1)).replace(/=+$/, "").length * 3) / 4);
    const values = decodeCodes(
      codeChunks,
      table,
      (codeChunks.length - 1) * CODES_PER_CHUNK + Math.floor(lastBytes / 2),
    );
    if (typeof values === "number") return { error: "The page's capture data is damaged (chunk " + values + ")." };
    result.values = values;
    result.form = "compact";
    return result;
  }

  let count = 0;
  for (const chunk of valueChunks) count += Array.isArray(chunk) ? chunk.length : 0;
  const values = new Float64Array(count);
  for (let i = 0, at = 0; i < valueChunks.length; i++) {
    if (!Array.isArray(valueChunks[i])) continue;
    values.set(valueChunks[i], at);
    at += valueChunks[i].length;
    valueChunks[i] = null; // the doubles live on in `values` only
  }
  result.values = values;
  result.form = "literals";
  return result;
}
