// Reads the capture data block that a writer puts into the page:
//   { metadata: [[key, text], ...], table: [v, ...], codeChunks: ["<base64>", ...], valueChunks: [[v, ...], ...] }
// Compact form: `table` holds the distinct values and each code chunk the
// little-endian 16-bit table indexes of CODES_PER_CHUNK samples (the last
// chunk may be shorter). Fallback form: the values themselves in
// `valueChunks`. Either way the doubles come back bit for bit.
/* exported decodeCapture */

const CODES_PER_CHUNK = 32768;

// Decodes one base64 chunk of codes into `values` from `at`; the number of
// samples, or -1 when the chunk is not a whole number of valid codes.
function decodeCodes(text, table, values, at) {
  let bytes;
  try {
    bytes = atob(text);
  } catch {
    return -1;
  }
  const samples = bytes.length / 2;
  if (!Number.isInteger(samples) || samples > CODES_PER_CHUNK || at + samples > values.length) return -1;
  for (let k = 0, b = 0; k < samples; k++, b += 2) {
    const code = bytes.charCodeAt(b) | (bytes.charCodeAt(b + 1) << 8);
    if (code >= table.length) return -1;
    values[at + k] = table[code];
  }
  return samples;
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
    const values = new Float64Array((codeChunks.length - 1) * CODES_PER_CHUNK + lastBytes / 2);
    for (let i = 0, at = 0; i < codeChunks.length; i++) {
      const samples = decodeCodes(String(codeChunks[i]), table, values, at);
      if (samples < 0 || (i < codeChunks.length - 1 && samples !== CODES_PER_CHUNK))
        return { error: "The page's capture data is damaged (chunk " + (i + 1) + ")." };
      at += samples;
      codeChunks[i] = null;
    }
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
