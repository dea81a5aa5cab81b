// The package's functions over the exports of quorbel.wasm. quorbel.cjs and quorbel.mjs are made
// from this one body by the build, each around its own way of loading the module, so both give
// the same answers from the same code.
//
// What the module may import: nothing while it allocates nothing; a module that allocates tells
// of its memory growing, which needs no answer here (memoryFor sees the views emptied).
const quorbelImports = {
  env: {emscripten_notify_memory_growth() {}}
};

function quorbelApi(wasm) {
  if (typeof wasm._initialize === 'function') wasm._initialize();
  const {memory} = wasm;
  const answerUnits = wasm.quorbel_answer_units;
  const answerBytes = wasm.quorbel_answer;
  const answerFolded = wasm.quorbel_answer_folded;
  const answerFoldedUnits = wasm.quorbel_answer_folded_units;
  const decisiveBytes = wasm.quorbel_decisive_bytes();
  const scratch = wasm.quorbel_scratch();
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const noName = -1;

  // The module's memory from `scratch`, at least `size` bytes of it. Its size is asked for only
  // when the views look too small: growing replaces the buffer, leaving the old views empty.
  let bytes = new Uint8Array(memory.buffer);
  let units = new Uint16Array(memory.buffer);
  function memoryFor(size) {
    if (scratch + size > bytes.length) {
      const missing = scratch + size - memory.buffer.byteLength;
      if (missing > 0) memory.grow(Math.ceil(missing / 65536));
      bytes = new Uint8Array(memory.buffer);
      units = new Uint16Array(memory.buffer);
    }
    return bytes;
  }

  // Answers by the six units that decide them (and how many units there are, and whether the
  // one before them is a high surrogate): strings read from a file are distinct objects, but few
  // of their endings are. One entry per slot; a new ending takes over its slot.
  const cacheBits = 12;
  const cacheKeys = new Int32Array(4 << cacheBits).fill(-1);  // no string has info -1
  const cacheAnswers = new Int32Array(1 << cacheBits);
  function answerOfUnits(early, middle, late, info) {
    const hash =
        Math.imul(early ^ Math.imul(middle, 0x9e3779b1) ^ Math.imul(late, 0x85ebca77), 0xc2b2ae3d) +
        info;
    const slot = hash >>> (32 - cacheBits);
    const key = slot << 2;
    if (cacheKeys[key] === early && cacheKeys[key + 1] === middle && cacheKeys[key + 2] === late &&
        cacheKeys[key + 3] === info) {
      return cacheAnswers[slot];
    }
    const answer = answerUnits(early, middle, late, info);
    cacheKeys[key] = early;
    cacheKeys[key + 1] = middle;
    cacheKeys[key + 2] = late;
    cacheKeys[key + 3] = info;
    cacheAnswers[slot] = answer;
    return answer;
  }

  // A string's answer from its last six UTF-16 units, two to a number: they always give at
  // least the decisive bytes of its UTF-8 (quorbel_wasm.cpp says how), so nothing is copied.
  // Reading past the start would give NaN, which is slow, so short strings take their own case.
  function answerOfString(s) {
    const n = s.length;
    if (n > 6) {
      const before = (s.charCodeAt(n - 7) & 0xfc00) === 0xd800 ? 8 : 0;
      return answerOfUnits(
          s.charCodeAt(n - 6) | (s.charCodeAt(n - 5) << 16),
          s.charCodeAt(n - 4) | (s.charCodeAt(n - 3) << 16),
          s.charCodeAt(n - 2) | (s.charCodeAt(n - 1) << 16), 6 | before);
    }
    let early = 0;
    let middle = 0;
    let late = 0;
    switch (n) {
      case 6:
        early = s.charCodeAt(0) | (s.charCodeAt(1) << 16);
        middle = s.charCodeAt(2) | (s.charCodeAt(3) << 16);
        late = s.charCodeAt(4) | (s.charCodeAt(5) << 16);
        break;
      case 5:
        early = s.charCodeAt(0) << 16;
        middle = s.charCodeAt(1) | (s.charCodeAt(2) << 16);
        late = s.charCodeAt(3) | (s.charCodeAt(4) << 16);
        break;
      case 4:
        middle = s.charCodeAt(0) | (s.charCodeAt(1) << 16);
        late = s.charCodeAt(2) | (s.charCodeAt(3) << 16);
        break;
      case 3:
        middle = s.charCodeAt(0) << 16;
        late = s.charCodeAt(1) | (s.charCodeAt(2) << 16);
        break;
      case 2:
        late = s.charCodeAt(0) | (s.charCodeAt(1) << 16);
        break;
      case 1:
        late = s.charCodeAt(0) << 16;
        break;
      default:
        break;
    }
    return answerOfUnits(early, middle, late, n);
  }

  // Only the last decisiveBytes bytes decide, so only they go into the module's memory.
  function answerOfBytes(name) {
    const size = name.length;
    const tail = size < decisiveBytes ? size : decisiveBytes;
    const view = memoryFor(tail);
    for (let i = 0; i < tail; i++) view[scratch + i] = name[size - tail + i];
    return answerBytes(scratch, tail);
  }

  function typeName(value) {
    if (value === null) return 'null';
    if (typeof value !== 'object') return typeof value;
    const prototype = Object.getPrototypeOf(value);
    const constructor = prototype === null ? undefined : prototype.constructor;
    return typeof constructor === 'function' && constructor.name ? constructor.name : 'object';
  }

  // Also a Uint8Array from another realm (a vm context, an iframe), which instanceof misses.
  function isUint8Array(value) {
    return value instanceof Uint8Array ||
        (ArrayBuffer.isView(value) &&
         Object.prototype.toString.call(value) === '[object Uint8Array]');
  }

  function wrongName(name, index) {
    const what = index < 0 ? 'name' : `names[${index}]`;
    return new TypeError(`${what} must be a string or a Uint8Array, not ${typeName(name)}`);
  }

  // The answer for a name, or noName for null and undefined. `index` is the name's place in
  // labels(), for the error, or -1.
  function answerOf(name, index) {
    if (typeof name === 'string') return answerOfString(name);
    if (name === null || name === undefined) return noName;
    if (isUint8Array(name)) return answerOfBytes(name);
    throw wrongName(name, index);
  }

  // The same, folded: trimmed of white space at both ends and in lower case. Trailing white
  // space of any length comes before the bytes that decide, so the whole name goes in: a
  // string as its UTF-16 units (scratch is aligned), which the module makes UTF-8 of after them.
  function answerOfFolded(name, index) {
    if (typeof name === 'string') {
      const count = name.length;
      memoryFor(5 * count + 3);
      const first = scratch >>> 1;
      for (let i = 0; i < count; i++) units[first + i] = name.charCodeAt(i);
      return answerFoldedUnits(scratch, count, scratch + 2 * count);
    }
    if (name === null || name === undefined) return noName;
    if (!isUint8Array(name)) throw wrongName(name, index);
    memoryFor(name.length).set(name, scratch);
    return answerFolded(scratch, name.length);
  }

  // The options object, as the Python module's keyword arguments: whether to fold.
  function foldOption(options) {
    if (options === undefined) return false;
    if (options === null || typeof options !== 'object') {
      throw new TypeError(`options must be an object, not ${typeName(options)}`);
    }
    for (const key in options) {
      if (key !== 'fold') throw new TypeError(`unknown option '${key}'`);
    }
    const {fold} = options;
    if (fold === undefined || fold === false) return false;
    if (fold !== true) throw new TypeError(`options.fold must be a boolean, not ${typeName(fold)}`);
    return true;
  }

  // Three labels from the module: `fill(out)` has it put each one's address and size into six
  // words at out, which lie at the end of its memory, past what the call reads from scratch.
  function readLabels(fill) {
    const view = memoryFor(24);
    const at = view.length - 24;
    fill(at);
    const words = new Uint32Array(memory.buffer, at, 6);
    const labels = [];
    for (let i = 0; i < 3; i++) {
      labels.push(decoder.decode(view.subarray(words[2 * i], words[2 * i] + words[2 * i + 1])));
    }
    return labels;
  }

  const defaults = readLabels((out) => wasm.quorbel_default_labels(out));

  // A label list split as the command splits it. The last one is kept, as a loop passes the same
  // list for every name.
  let lastList = null;
  let lastLabels = defaults;
  function splitList(list) {
    if (list !== lastList) {
      const size =
          encoder.encodeInto(list, memoryFor(3 * list.length + 24).subarray(scratch)).written;
      lastLabels = readLabels((out) => wasm.quorbel_labels(scratch, size, out));
      lastList = list;
    }
    return lastLabels;
  }

  // The length and each element are read once: an array with getters, or a Proxy, may give
  // another value at every read, and the one checked must be the one kept.
  function labelArray(list) {
    const count = list.length;
    if (count > 3) throw new RangeError(`labels takes at most three labels, not ${count}`);
    const labels = defaults.slice();
    for (let i = 0; i < count; i++) {
      const given = list[i];
      if (typeof given !== 'string') {
        throw new TypeError(`labels[${i}] must be a string, not ${typeName(given)}`);
      }
      labels[i] = given;
    }
    return labels;
  }

  function labelSet(list) {
    if (list === undefined) return defaults;
    if (typeof list === 'string') return splitList(list);
    if (Array.isArray(list)) return labelArray(list);
    throw new TypeError(
        `labels must be a string or an array of up to three strings, not ${typeName(list)}`);
  }

  function scores(name, options) {
    const answer = foldOption(options) ? answerOfFolded(name, -1) : answerOf(name, -1);
    if (answer === noName) return null;
    return {oestrogen: answer & 0xff, testosteron: (answer >>> 8) & 0xff};
  }

  function label(name, labels, options) {
    const set = labelSet(labels);
    const answer = foldOption(options) ? answerOfFolded(name, -1) : answerOf(name, -1);
    return answer === noName ? null : set[answer >>> 16];
  }

  function labelsOf(names, labels, options) {
    const set = labelSet(labels);
    const folded = foldOption(options);
    if (Array.isArray(names)) {
      const count = names.length;
      const out = new Array(count);
      for (let i = 0; i < count; i++) {
        const name = names[i];
        let answer;
        if (folded)
          answer = answerOfFolded(name, i);
        else
          answer = typeof name === 'string' ? answerOfString(name) : answerOf(name, i);
        out[i] = answer === noName ? null : set[answer >>> 16];
      }
      return out;
    }
    // A string is iterable too, but labelling its characters is never what was meant.
    if (names === null || names === undefined || typeof names === 'string' ||
        typeof names[Symbol.iterator] !== 'function') {
      throw new TypeError(
          `names must be an array or other iterable of names, not ${typeName(names)}`);
    }
    const answerFor = folded ? answerOfFolded : answerOf;
    const out = [];
    let i = 0;
    for (const name of names) {
      const answer = answerFor(name, i++);
      out.push(answer === noName ? null : set[answer >>> 16]);
    }
    return out;
  }

  return {scores, label, labels: labelsOf};
}
