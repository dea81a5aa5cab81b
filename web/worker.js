// SPDX-License-Identifier: MIT
// The page's worker: reads a file (or the pasted names) piece by piece into quorbel-batch's
// reader in WebAssembly (quorbel-web.wasm) and gathers its output into a Blob, so that the page
// stays responsive and a large file is never held whole. Messages (page.js sends them):
//   load     {wasm: ArrayBuffer}                      -> ready
//   inspect  {source: Blob, name, delimiter?, encoding?} -> inspected {problem, delimiter, fromSep,
//                                                         fields}
//   label    {source, name, csv, settings}            -> progress*, again?, preview, labelled |
//                                                         cancelled
//   cancel   {}
// Every reply carries the request's id; the last one of a request has `final` set.
'use strict';

// The whole worker as one function: the page loads this file as a plain script and starts the
// worker from this function's source (page.js), which also works from file://, where a worker
// cannot be loaded from a file.
function quorbelWorker(scope) {
  const readSize = 1 << 20;      // as large as the module's input buffer
  const previewSize = 64 << 10;  // of output, for the first rows
  const previewRows = 20;
  const recordEnd = 0x80000000;
  // quorbel_web_finish's answers: the file failed (its message is the module's), or stopped
  // being text (the records before it are answered); or it must be read again.
  const problems = ['', 'failed', 'encoding', 'outputFailed', 'again'];
  // quorbel_web_feed's: no more is wanted, more, or the file must be read again from its start
  // (its encoding detected otherwise than the reading began; all output so far is dropped).
  const stop = 0;
  const again = 2;

  let wasm = null;
  let sink = null;  // takes the running job's output
  let cancelled = false;
  let queue = Promise.resolve();
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  const memory = (at, size) => new Uint8Array(wasm.memory.buffer, at, size);
  const cString = (at) =>
      decoder.decode(memory(at, new Uint8Array(wasm.memory.buffer, at).indexOf(0)));

  // Reads of a file already in the stream's queue resolve without ever leaving the job to the
  // worker's event loop, so the job does that now and then, for the page's messages.
  const yielder = new MessageChannel();
  const nextTask = () => new Promise((resolve) => {
    yielder.port1.onmessage = resolve;
    yielder.port2.postMessage(null);
  });

  async function load(bytes) {
    const {instance} = await WebAssembly.instantiate(bytes, {
      env: {
        quorbel_web_output: (at, size) => (sink(memory(at, size)) ? 1 : 0),
        // The module's memory may grow (a workbook's shared strings): views are made afresh.
        emscripten_notify_memory_growth: () => {},
      },
      wasi_snapshot_preview1: {
        proc_exit: (code) => {
          throw new Error(`the WebAssembly module stopped (${code})`);
        },
        // No environment: the C library looks for one when the locale is set.
        environ_sizes_get: (count, size) => {
          new Uint32Array(wasm.memory.buffer, count, 1)[0] = 0;
          new Uint32Array(wasm.memory.buffer, size, 1)[0] = 0;
          return 0;
        },
        environ_get: () => 0,
      },
    });
    wasm = instance.exports;
    wasm._initialize();
    wasm.quorbel_web_start();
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

  // The table of a single-byte encoding for the module: for each byte its character's UTF-8
  // length and four bytes (length 0: no character), the way glibc's iconv has it. WHATWG's
  // 'iso-8859-1' is windows-1252, so ISO-8859-1 is each byte's own code point; windows-1252
  // has five bytes that iconv rejects. Null for UTF-8 and UTF-16, which the module knows.
  function byteTable(encoding) {
    // Detected ("auto") and Windows-1252 (what detection reads) are the module's own.
    if (encoding === 'auto' || encoding === 'UTF-8' || encoding === 'WINDOWS-1252' ||
        encoding.startsWith('UTF-16'))
      return null;
    const table = new Uint8Array(256 * 5);
    const single =
        encoding === 'ISO-8859-1' ? null : new TextDecoder(encoding.toLowerCase(), {fatal: true});
    for (let byte = 0; byte < 256; ++byte) {
      const utf8 = encoder.encode(
          single === null ? String.fromCharCode(byte) : single.decode(new Uint8Array([byte])));
      table[5 * byte] = utf8.length;
      table.set(utf8, 5 * byte + 1);
    }
    return table;
  }

  // Calls with the encoding's name and table in the module's memory.
  function withEncoding(encoding, call) {
    const table = byteTable(encoding) ?? new Uint8Array();
    return withBytes(
        encoder.encode(encoding),
        (nameAt, nameSize) =>
            withBytes(table, (tableAt) => call(nameAt, nameSize, table.length > 0 ? tableAt : 0)));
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

  // Reads the file's head through the module's reader until it has what it wants: with a
  // delimiter below 0, the guess of one; else the header's fields, however long the header.
  // Null with the module's message when the file is not text (a workbook or an archive).
  async function inspectHead(source, name, encoding, delimiter) {
    const inspection = withEncoding(
        encoding,
        (nameAt, nameSize, tableAt) => withBytes(
            encoder.encode(name),
            (fileAt, fileSize) => wasm.quorbel_web_inspect_begin(
                nameAt, nameSize, tableAt, delimiter, fileAt, fileSize)));
    if (inspection === 0) throw new Error('out of memory');
    try {
      const input = wasm.quorbel_web_inspect_input(inspection);
      for (let readAgain = true; readAgain;) {
        let step = stop;
        for await (const piece of pieces(source)) {
          memory(input, piece.length).set(piece);
          step = wasm.quorbel_web_inspect_feed(inspection, piece.length);
          if (step !== 1) break;
        }
        readAgain =
            step === again || (step !== again && wasm.quorbel_web_inspect_finish(inspection) === 1);
      }
      const problem = decoder.decode(memory(
          wasm.quorbel_web_inspect_problem(inspection),
          wasm.quorbel_web_inspect_problem_size(inspection)));
      if (problem !== '') return {problem};
      if (delimiter < 0) {
        return {
          delimiter: wasm.quorbel_web_inspect_delimiter(inspection),
          fromSep: wasm.quorbel_web_inspect_from_sep(inspection) !== 0,
        };
      }
      const count = wasm.quorbel_web_inspect_fields(inspection);
      const ends =
          new Uint32Array(wasm.memory.buffer, wasm.quorbel_web_inspect_ends(inspection), count);
      const textAt = wasm.quorbel_web_inspect_text(inspection);
      const fields = [];
      let start = 0;
      for (const end of ends) {
        const raw = memory(textAt + start, end - start).slice();
        fields.push({text: decoder.decode(raw), raw});
        start = end;
      }
      return {fields};
    } finally {
      wasm.quorbel_web_inspect_end(inspection);
    }
  }

  async function inspect({source, name = '', delimiter, encoding = 'auto'}) {
    const detected = await inspectHead(source, name, encoding, -1);
    if (detected.problem !== undefined) return {type: 'inspected', problem: detected.problem};
    const chosen = delimiter === undefined ? detected.delimiter : delimiter.charCodeAt(0);
    const {fields} = await inspectHead(source, name, encoding, chosen);
    return {
      type: 'inspected',
      problem: '',
      delimiter: String.fromCharCode(chosen),
      detected: String.fromCharCode(detected.delimiter),
      fromSep: detected.fromSep,
      fields,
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

  // Starts a run with the page's settings; each setting of a new option is passed on here.
  function begin({labels, column, delimiter, fold, firstWord, noHeader, bom, encoding}, csv, name) {
    const labelBytes = encoder.encode(labels);
    const columnBytes =
        csv ? (typeof column === 'string' ? encoder.encode(column) : column) : new Uint8Array();
    // The bits of quorbel_web_begin: -f, -w, --no-header and --bom.
    const options =
        (fold ? 1 : 0) | (firstWord ? 2 : 0) | (csv && noHeader ? 4 : 0) | (csv && bom ? 8 : 0);
    return withBytes(
        labelBytes,
        (labelsAt, labelsSize) => withBytes(
            columnBytes,
            (columnAt, columnSize) => withEncoding(
                encoding ?? (csv ? 'auto' : 'UTF-8'),
                (encodingAt, encodingSize, tableAt) => withBytes(
                    encoder.encode(name),
                    (nameAt, nameSize) => wasm.quorbel_web_begin(
                        labelsAt, labelsSize, columnAt, columnSize, delimiter.charCodeAt(0),
                        csv ? 1 : 0, options, encodingAt, encodingSize, tableAt, nameAt,
                        nameSize)))));
  }

  async function label({source, name, csv, settings}, reply) {
    cancelled = false;
    const started = performance.now();
    const run = begin(settings, csv, name);
    if (run === 0) throw new Error('out of memory');
    const input = wasm.quorbel_web_input(run);
    let output;
    let inputHead = null;
    const text = (at, size) => decoder.decode(memory(at, size));
    try {
      let problem;
      // Read once, or twice when the module drops its first reading: nothing of that one is
      // kept or shown (a mid-run preview waits until the encoding is decided).
      for (let reading = 0; problem === undefined; ++reading) {
        output = new Output(csv ? 'text/csv' : 'text/plain');
        sink = (bytes) => output.add(bytes);
        let done = 0;
        let reported = performance.now();
        let previewed = false;
        let step = stop;
        if (reading > 0) reply({type: 'again', encoding: cString(wasm.quorbel_web_encoding(run))});
        for await (const piece of pieces(source)) {
          if (cancelled) return {type: 'cancelled'};
          if (inputHead === null) inputHead = piece.slice(0, previewSize);  // for a list's preview
          done += piece.length;
          memory(input, piece.length).set(piece);
          step = wasm.quorbel_web_feed(run, piece.length);
          if (step === again) break;
          if (csv && !previewed && output.headSize === previewSize &&
              wasm.quorbel_web_decided(run) !== 0) {
            reply({
              type: 'preview',
              preview:
                  csvPreview(output, false, settings.delimiter.charCodeAt(0), settings.noHeader)
            });
            previewed = true;
          }
          const now = performance.now();
          if (now - reported >= 100) {
            reply({type: 'progress', done, total: source.size});
            reported = now;
            await nextTask();  // where a cancel waiting in the queue is seen
          }
          if (step === stop) break;
        }
        if (step !== again) {
          const finished = problems[wasm.quorbel_web_finish(run)];
          if (finished !== 'again') problem = finished;
        }
      }
      const labelOf = (position) =>
          text(wasm.quorbel_web_label(run, position), wasm.quorbel_web_label_size(run, position));
      const counts = [0, 1, 2].map(
          (position) =>
              ({position, label: labelOf(position), count: wasm.quorbel_web_count(run, position)}));
      const outputHead = output.head.subarray(0, output.headSize);
      const inputWhole = (inputHead?.length ?? 0) === source.size;
      return {
        type: 'labelled',
        blob: output.blob(),
        counts,
        empty: wasm.quorbel_web_count(run, 3),
        problem,
        message: problem === 'outputFailed' ?
            `${name}: the output could not be kept` :
            text(wasm.quorbel_web_problem(run), wasm.quorbel_web_problem_size(run)),
        preview: csv ? csvPreview(
                           output, output.size === output.headSize,
                           settings.delimiter.charCodeAt(0), settings.noHeader) :
                       linePreview(inputHead ?? new Uint8Array(), inputWhole, outputHead),
        note: text(wasm.quorbel_web_note(run), wasm.quorbel_web_note_size(run)),
        readAs: {
          encoding: cString(wasm.quorbel_web_encoding(run)),
          detected: wasm.quorbel_web_detected(run) !== 0,
          fromMark: wasm.quorbel_web_from_mark(run) !== 0,
          notUtf8Line: wasm.quorbel_web_not_utf8_line(run),
        },
        wideLine: wasm.quorbel_web_wide_line(run),
        stoppedLine: wasm.quorbel_web_stopped_line(run),
        seconds: (performance.now() - started) / 1000,
        size: source.size,
      };
    } finally {
      sink = null;
      wasm.quorbel_web_end(run);
    }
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
