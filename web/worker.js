// SPDX-License-Identifier: MIT
// The page's worker: reads a file (or the pasted names) piece by piece into quorbel-batch's
// reader in WebAssembly (quorbel-web.wasm) and gathers its output into a Blob, so that the page
// stays responsive and a large file is never held whole. Messages (page.js sends them):
//   load     {wasm: ArrayBuffer}                      -> ready
//   inspect  {source: Blob, delimiter?: string}       -> inspected {delimiter, fromSep, fields}
//   label    {source, name, csv, settings}            -> progress*, preview, labelled | cancelled
//   floor    {source, method}                         -> floored {seconds, lines} (the benchmark)
//   cancel   {}
// Every reply carries the request's id; the last one of a request has `final` set.
'use strict';

// The whole worker as one function: the page loads this file as a plain script and starts the
// worker from this function's source (page.js), which also works from file://, where a worker
// cannot be loaded from a file.
function quorbelWorker(scope) {
  const readSize = 1 << 20;       // as large as the module's input buffer
  const inspectSize = 256 << 10;  // enough for any sensible header
  const previewSize = 64 << 10;   // of output, for the first rows
  const previewRows = 20;
  const holdLimit = 16 << 10;  // of a line held back while converting, as quorbel-batch holds it
  const recordEnd = 0x80000000;
  const problems = ['', 'emptyFile', 'noSuchColumn', 'openQuote', 'outputFailed'];

  let wasm = null;
  let sink = null;  // takes the running job's output
  let cancelled = false;
  let queue = Promise.resolve();
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  const memory = (at, size) => new Uint8Array(wasm.memory.buffer, at, size);

  // Reads of a file already in the stream's queue resolve without ever leaving the job to the
  // worker's event loop, so the job does that now and then, for the page's messages.
  const yielder = new MessageChannel();
  const nextTask = () => new Promise((resolve) => {
    yielder.port1.onmessage = resolve;
    yielder.port2.postMessage(null);
  });

  async function load(bytes) {
    const {instance} = await WebAssembly.instantiate(bytes, {
      env: {quorbel_web_output: (at, size) => (sink(memory(at, size)) ? 1 : 0)},
      wasi_snapshot_preview1: {
        proc_exit: (code) => {
          throw new Error(`the WebAssembly module stopped (${code})`);
        },
      },
    });
    wasm = instance.exports;
    wasm._initialize();
    if (wasm.quorbel_web_input_size() !== readSize)
      throw new Error('quorbel-web.wasm does not match worker.js');
  }

  // Copies bytes into the module's memory for the call.
  function withBytes(bytes, call) {
    const at = wasm.quorbel_web_alloc(Math.max(bytes.length, 1));
    if (at === 0) throw new Error('out of memory');
    try {
      memory(at, bytes.length).set(bytes);
      return call(at, bytes.length);
    } finally {
      wasm.quorbel_web_free(at);
    }
  }

  // The file's pieces in order, none larger than the module's input buffer, from the file's
  // stream, which reads ahead while the last piece is worked on.
  async function* pieces(blob) {
    const reader = blob.stream().getReader();
    try {
      for (;;) {
        const {done, value} = await reader.read();
        if (done) return;
        for (let at = 0; at < value.length; at += readSize) yield value.subarray(at, at + readSize);
      }
    } finally {
      reader.cancel().catch(() => {});  // a cancelled run reads no further
    }
  }

  // --- the input's encoding, as quorbel-batch -e reads it ---

  // A single-byte encoding as the UTF-8 of each byte (null: no character), the way glibc's
  // iconv has it. WHATWG's 'iso-8859-1' is windows-1252, so ISO-8859-1 is mapped here as the
  // byte's own code point; windows-1252 has five bytes that iconv rejects.
  function byteTable(encoding) {
    const undefinedIn1252 = [0x81, 0x8d, 0x8f, 0x90, 0x9d];
    const table = [];
    const single =
        encoding === 'ISO-8859-1' ? null : new TextDecoder(encoding.toLowerCase(), {fatal: true});
    for (let byte = 0; byte < 256; ++byte) {
      if (encoding === 'WINDOWS-1252' && undefinedIn1252.includes(byte)) {
        table.push(null);
      } else {
        table.push(encoder.encode(
            single === null ? String.fromCharCode(byte) : single.decode(new Uint8Array([byte]))));
      }
    }
    return table;
  }

  // Where a file stopped being text: its line, and the bytes (shown in hex, as quorbel-batch
  // does), or `incomplete` when it ended inside a character.
  function hexBytes(bytes) {
    const hex = [...bytes].map((byte) => `0x${byte.toString(16).toUpperCase().padStart(2, '0')}`);
    return `${bytes.length === 1 ? 'byte' : 'bytes'} ${hex.join(' ')}`;
  }

  // Turns a file's bytes, piece by piece, into the UTF-8 that the readers take. 'UTF-8' (the
  // default) passes them as they are, unless the file begins with a UTF-16 byte order mark;
  // the mark itself is read as the character it is, so a marked file's output begins with
  // UTF-8's mark, as quorbel-batch's does. convert() returns {text, fault}: the text through
  // the last whole character, and where the bytes stopped being valid (null: they did not).
  class InputText {
    constructor(encoding) {
      this.encoding = encoding;
      this.shown = encoding;
      this.fromMark = false;
      this.kind = encoding === 'UTF-8' ? 'utf8' : encoding.startsWith('UTF-16') ? 'utf16' : 'table';
      this.started = false;
      this.carry = new Uint8Array();
      if (this.kind === 'table') this.table = byteTable(encoding);
      if (this.kind === 'utf16') this.useUtf16(encoding === 'UTF-16BE');
    }

    useUtf16(bigEndian) {
      this.kind = 'utf16';
      this.bigEndian = bigEndian;
      // Fatal, though the pieces given to it are checked already, so that no byte is ever
      // replaced; the mark is kept as a character.
      this.utf16 =
          new TextDecoder(bigEndian ? 'utf-16be' : 'utf-16le', {fatal: true, ignoreBOM: true});
    }

    convert(piece, last) {
      if (!this.started && this.kind === 'utf8') {
        if (piece.length < 2 && !last) {
          // Too few bytes yet to see a mark.
          this.carry = concat(this.carry, piece);
          if (this.carry.length < 2) return {text: new Uint8Array(), fault: null};
          piece = this.carry;
          this.carry = new Uint8Array();
        }
        if (piece[0] === 0xff && piece[1] === 0xfe) this.useUtf16(false);
        if (piece[0] === 0xfe && piece[1] === 0xff) this.useUtf16(true);
        if (this.kind === 'utf16') {
          this.shown = this.bigEndian ? 'UTF-16BE' : 'UTF-16LE';
          this.fromMark = true;
        }
      }
      this.started = true;
      if (this.kind === 'utf8') {
        const bytes = concat(this.carry, piece);
        this.carry = new Uint8Array();
        return {text: bytes, fault: null};
      }
      const bytes = concat(this.carry, piece);
      const result = this.kind === 'table' ? this.fromTable(bytes) : this.fromUtf16(bytes);
      if (last && result.fault === null && this.carry.length > 0) result.fault = {incomplete: true};
      return result;
    }

    fromTable(bytes) {
      const out = new Uint8Array(bytes.length * 3);
      let size = 0;
      for (let at = 0; at < bytes.length; ++at) {
        const byte = bytes[at];
        if (byte < 0x80) {
          out[size++] = byte;
          continue;
        }
        const utf8 = this.table[byte];
        if (utf8 === null) return {text: out.subarray(0, size), fault: {bytes: [byte]}};
        out.set(utf8, size);
        size += utf8.length;
      }
      this.carry = new Uint8Array();
      return {text: out.subarray(0, size), fault: null};
    }

    // Checks the surrogates itself, so that it knows where an invalid unit is; a unit or a
    // pair cut off by the piece's end waits for the next.
    fromUtf16(bytes) {
      const units = bytes.length >> 1;
      const unit = (index) => this.bigEndian ? (bytes[2 * index] << 8) | bytes[2 * index + 1] :
                                               bytes[2 * index] | (bytes[2 * index + 1] << 8);
      let end = 0;
      let fault = null;
      while (end < units) {
        const code = unit(end);
        if (code >= 0xd800 && code < 0xdc00) {
          if (end + 1 === units) break;
          const next = unit(end + 1);
          if (next < 0xdc00 || next >= 0xe000) {
            fault = {bytes: [...bytes.subarray(2 * end, 2 * end + 2)]};
            break;
          }
          end += 2;
        } else if (code >= 0xdc00 && code < 0xe000) {
          fault = {bytes: [...bytes.subarray(2 * end, 2 * end + 2)]};
          break;
        } else {
          ++end;
        }
      }
      this.carry = fault === null ? bytes.slice(2 * end) : new Uint8Array();
      return {text: encoder.encode(this.utf16.decode(bytes.subarray(0, 2 * end))), fault};
    }
  }

  function concat(first, second) {
    if (first.length === 0) return second;
    const both = new Uint8Array(first.length + second.length);
    both.set(first);
    both.set(second, first.length);
    return both;
  }

  // The message for a file that stopped being text, as quorbel-batch words it.
  function faultMessage(name, line, shown, fault) {
    const encoding = `'${shown.name}'${shown.fromMark ? ' (from its byte order mark)' : ''}`;
    return fault.incomplete ?
        `${name}:${line}: the file ends inside a character of the encoding ${encoding}` :
        `${name}:${line}: not valid in the encoding ${encoding}: ${hexBytes(fault.bytes)}`;
  }

  // The first records of these bytes as fields, each as text and as its bytes.
  function split(bytes, delimiter, records, whole) {
    return withBytes(bytes, (at, size) => {
      const result = wasm.quorbel_web_split(at, size, delimiter, records, whole ? 1 : 0);
      if (result === 0) throw new Error('out of memory');
      try {
        const count = wasm.quorbel_web_split_fields(result);
        const ends =
            new Uint32Array(wasm.memory.buffer, wasm.quorbel_web_split_ends(result), count);
        const textAt = wasm.quorbel_web_split_text(result);
        const rows = [];
        let row = [];
        let start = 0;
        for (const mark of ends) {
          const end = (mark & ~recordEnd) >>> 0;
          const raw = memory(textAt + start, end - start).slice();
          row.push({text: decoder.decode(raw), raw});
          start = end;
          if ((mark & recordEnd) !== 0) {
            rows.push(row);
            row = [];
          }
        }
        return rows;
      } finally {
        wasm.quorbel_web_split_release(result);
      }
    });
  }

  async function inspect({source, delimiter, encoding = 'UTF-8'}) {
    const raw = new Uint8Array(await source.slice(0, inspectSize).arrayBuffer());
    const whole = raw.length === source.size;
    // The header as the readers will see it, in UTF-8: what converts of the first bytes.
    const head = new InputText(encoding).convert(raw, whole).text;
    const {headerStart, sep, guessed} = withBytes(head, (at, size) => {
      const start = wasm.quorbel_web_header_start(at, size);
      return {
        headerStart: start,
        sep: wasm.quorbel_web_sep_delimiter(at, size),
        guessed: wasm.quorbel_web_guess_delimiter(at + start, size - start),
      };
    });
    const detected = sep >= 0 ? sep : guessed;
    const chosen = delimiter === undefined ? detected : delimiter.charCodeAt(0);
    const [header = []] = split(head.subarray(headerStart), chosen, 1, whole);
    return {
      type: 'inspected',
      delimiter: String.fromCharCode(chosen),
      detected: String.fromCharCode(detected),
      fromSep: sep >= 0,
      fields: header,
    };
  }

  // The output as the module flushes it, each piece copied once into a Blob part; its first
  // bytes are kept for the preview.
  class Output {
    constructor(type) {
      this.type = type;
      this.parts = [];
      this.size = 0;
      this.head = new Uint8Array(previewSize);
      this.headSize = 0;
    }

    add(bytes) {
      if (this.headSize < previewSize) {
        const taken = Math.min(bytes.length, previewSize - this.headSize);
        this.head.set(bytes.subarray(0, taken), this.headSize);
        this.headSize += taken;
      }
      this.size += bytes.length;
      this.parts.push(new Blob([bytes]));
      return true;
    }

    blob() { return new Blob(this.parts, {type: this.type}); }
  }

  // The first lines of the names and of the answers, side by side: a line ends at LF, and a CR
  // before it is not part of the name (as quorbel-batch reads lines).
  function linePreview(input, inputWhole, output) {
    const names = decoder.decode(input).split('\n');
    if (!inputWhole || names[names.length - 1] === '') names.pop();
    const labels = decoder.decode(output).split('\n');
    const rows = [];
    for (let index = 0; index < previewRows && index < names.length && index < labels.length - 1;
         ++index) {
      rows.push([{text: names[index].replace(/\r$/, '')}, {text: labels[index]}]);
    }
    return {header: [{text: 'name'}, {text: 'label'}], rows, nameColumn: 0};
  }

  function csvPreview(output, whole, delimiter, noHeader) {
    const head = output.head.subarray(0, output.headSize);
    const headerStart = withBytes(head, (at, size) => wasm.quorbel_web_header_start(at, size));
    const records = split(head.subarray(headerStart), delimiter, previewRows + 1, whole);
    if (noHeader) {
      // No header is written: the columns are shown by number, the answer as "label".
      const width = records.length > 0 ? records[0].length : 0;
      const header = Array.from(
          {length: width}, (_, index) => ({text: index === width - 1 ? 'label' : `${index + 1}`}));
      return {header, rows: records.slice(0, previewRows)};
    }
    const [header = [], ...rows] = records;
    return {header, rows};
  }

  function problemMessage(problem, run, name, column) {
    const quoted = `'${column}'`;
    switch (problems[problem]) {
      case 'emptyFile':
        return `${name}: no header, so no column ${quoted}`;
      case 'noSuchColumn': {
        const fields = wasm.quorbel_web_header_fields(run);
        const counted = `${fields} ${fields === 1 ? 'field' : 'fields'}`;
        return `${name}: no column ${quoted} in the header (${counted})`;
      }
      case 'openQuote':
        const line = wasm.quorbel_web_problem_line(run);
        return `${name}:${line}: a quoted field is still open at the end of the file`;
      case 'outputFailed':
        return `${name}: the output could not be kept`;
      default:
        return '';
    }
  }

  // Starts a run with the page's settings; each setting of a new option is passed on here.
  function begin({labels, column, delimiter, fold, firstWord, noHeader}, csv) {
    const labelBytes = encoder.encode(labels);
    const columnBytes =
        csv ? (typeof column === 'string' ? encoder.encode(column) : column) : new Uint8Array();
    // The bits of quorbel_web_begin: -f, -w and --no-header.
    const options = (fold ? 1 : 0) | (firstWord ? 2 : 0) | (csv && noHeader ? 4 : 0);
    return withBytes(
        labelBytes,
        (labelsAt, labelsSize) => withBytes(
            columnBytes,
            (columnAt, columnSize) => wasm.quorbel_web_begin(
                labelsAt, labelsSize, columnAt, columnSize, delimiter.charCodeAt(0), csv ? 1 : 0,
                options)));
  }

  async function label({source, name, csv, settings}, reply) {
    cancelled = false;
    const started = performance.now();
    const run = begin(settings, csv);
    if (run === 0) throw new Error('out of memory');
    const output = new Output(csv ? 'text/csv' : 'text/plain');
    const input = wasm.quorbel_web_input(run);
    let inputHead = null;
    let done = 0;
    let reported = started;
    let previewed = false;
    sink = (bytes) => output.add(bytes);
    const text = new InputText(settings.encoding ?? 'UTF-8');
    let held = new Uint8Array();  // converted text after its last line feed
    let lineFeeds = 0;            // in the text fed so far
    let fault = null;
    // Feeds converted text in pieces that fit the input buffer; false once no more is wanted.
    const feedText = (bytes) => {
      for (let at = 0; at < bytes.length; at += readSize) {
        const part = bytes.subarray(at, at + readSize);
        memory(input, part.length).set(part);
        if (!wasm.quorbel_web_feed(run, part.length)) return false;
      }
      return true;
    };
    const countLineFeeds = (bytes) => {
      for (let at = bytes.indexOf(10); at >= 0; at = bytes.indexOf(10, at + 1)) ++lineFeeds;
    };
    try {
      let more = true;
      let ended = false;
      for await (const piece of pieces(source)) {
        if (cancelled) return {type: 'cancelled'};
        if (inputHead === null) inputHead = piece.slice(0, previewSize);  // for a list's preview
        done += piece.length;
        const last = done === source.size;
        ended = last;
        if (text.kind === 'utf8' && text.started) {
          memory(input, piece.length).set(piece);
          more = wasm.quorbel_web_feed(run, piece.length) !== 0;
        } else {
          // As quorbel-batch, a file that stops being text ends with its last whole line: the
          // text after the last line feed waits for the next piece.
          const converted = text.convert(piece, last);
          fault = converted.fault;
          const bytes = concat(held, converted.text);
          const lastLineFeed = bytes.lastIndexOf(10);
          const through =
              text.kind === 'utf8' || (fault === null && last) ? bytes.length : lastLineFeed + 1;
          countLineFeeds(bytes.subarray(0, through));
          held = bytes.slice(through);
          more = feedText(bytes.subarray(0, through));
          if (more && held.length > holdLimit) {
            // A long line is passed on rather than held whole, as quorbel-batch passes it: the
            // reader keeps no more of it than decides, and a fault later leaves it unfinished.
            more = feedText(held);
            held = new Uint8Array();
          }
        }
        if (csv && !previewed && output.headSize === previewSize) {
          reply({
            type: 'preview',
            preview: csvPreview(output, false, settings.delimiter.charCodeAt(0), settings.noHeader)
          });
          previewed = true;
        }
        const now = performance.now();
        if (now - reported >= 100) {
          reply({type: 'progress', done, total: source.size});
          reported = now;
          await nextTask();  // where a cancel waiting in the queue is seen
        }
        if (!more || fault !== null) break;
      }
      if (!ended && more && fault === null && !text.started) {
        // An empty file, or one too short to have been given to the reader yet.
        const converted = text.convert(new Uint8Array(), true);
        fault = converted.fault;
        feedText(concat(held, converted.text));
      }
      if (fault !== null) {
        // Counted in what was fed and what was held: the line where the fault lies.
        countLineFeeds(held);
      }
      const problem = fault === null ? wasm.quorbel_web_finish(run) : wasm.quorbel_web_stop(run);
      // quorbel-batch's note on a record wider than the header, which fails nothing.
      const wideLine = csv && fault === null ? wasm.quorbel_web_wide_line(run) : 0;
      const note = wideLine === 0 ? '' :
                                    `${name}:${wideLine}: ${wasm.quorbel_web_wide_fields(run)} ` +
              `fields where the ${settings.noHeader ? 'first record' : 'header'} has ` +
              `${wasm.quorbel_web_width(run)}`;
      const labelOf = (position) => {
        const at = wasm.quorbel_web_label(run, position);
        return decoder.decode(memory(at, wasm.quorbel_web_label_size(run, position)));
      };
      const counts = [0, 1, 2].map(
          (position) =>
              ({position, label: labelOf(position), count: wasm.quorbel_web_count(position)}));
      const column = typeof settings.column === 'string' ?
          settings.column :
          decoder.decode(settings.column ?? new Uint8Array());
      const outputHead = output.head.subarray(0, output.headSize);
      const inputWhole = (inputHead?.length ?? 0) === source.size;
      return {
        type: 'labelled',
        blob: output.blob(),
        counts,
        problem: fault !== null && problem === 0 ? 'encoding' : problems[problem],
        message: fault !== null && problem === 0 ?
            faultMessage(name, lineFeeds + 1, {name: text.shown, fromMark: text.fromMark}, fault) :
            problemMessage(problem, run, name, column),
        preview: csv ? csvPreview(
                           output, output.size === output.headSize,
                           settings.delimiter.charCodeAt(0), settings.noHeader) :
                       linePreview(inputHead ?? new Uint8Array(), inputWhole, outputHead),
        note,
        seconds: (performance.now() - started) / 1000,
        size: source.size,
      };
    } finally {
      sink = null;
      wasm.quorbel_web_end(run);
    }
  }

  // What the benchmark sets the run against, through the same reads: `lines`, the file split
  // into lines in JavaScript (every line end found, and where each line starts); `bytes`, the
  // line ends found in the bytes copied into the module's memory, with the readers' own search.
  async function floor({source, method}) {
    const started = performance.now();
    let lines = 0;
    let lineStart = 0;
    if (method === 'lines') {
      for await (const piece of pieces(source)) {
        for (let at = 0; at < piece.length; ++at) {
          if (piece[at] === 10) {
            ++lines;
            lineStart = at + 1;
          }
        }
        lineStart -= piece.length;
      }
    } else {
      const input = wasm.quorbel_web_alloc(readSize);
      try {
        for await (const piece of pieces(source)) {
          memory(input, piece.length).set(piece);
          lines += wasm.quorbel_web_count_lines(input, piece.length);
        }
      } finally {
        wasm.quorbel_web_free(input);
      }
    }
    return {type: 'floored', seconds: (performance.now() - started) / 1000, lines, lineStart};
  }

  async function handle(message) {
    const reply = (answer, transfer = []) =>
        scope.postMessage({...answer, id: message.id}, transfer);
    try {
      let answer;
      if (message.type === 'load') {
        await load(message.wasm);
        answer = {type: 'ready'};
      } else if (wasm === null) {
        throw new Error('the WebAssembly module is not loaded');
      } else if (message.type === 'inspect') {
        answer = await inspect(message);
      } else if (message.type === 'label') {
        answer = await label(message, reply);
      } else if (message.type === 'floor') {
        answer = await floor(message);
      } else {
        throw new Error(`unknown request ${message.type}`);
      }
      reply({...answer, final: true});
    } catch (error) {
      reply({type: 'error', message: String(error?.message ?? error), final: true});
    }
  }

  scope.onmessage = (event) => {
    if (event.data.type === 'cancel') {
      cancelled = true;
      return;
    }
    queue = queue.then(() => handle(event.data));
  };
}

if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope)
  quorbelWorker(self);
