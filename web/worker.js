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

  async function inspect({source, delimiter}) {
    const head = new Uint8Array(await source.slice(0, inspectSize).arrayBuffer());
    const whole = head.length === source.size;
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

  function csvPreview(output, whole, delimiter) {
    const head = output.head.subarray(0, output.headSize);
    const headerStart = withBytes(head, (at, size) => wasm.quorbel_web_header_start(at, size));
    const [header = [], ...rows] =
        split(head.subarray(headerStart), delimiter, previewRows + 1, whole);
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
  function begin({labels, column, delimiter}, csv) {
    const labelBytes = encoder.encode(labels);
    const columnBytes =
        csv ? (typeof column === 'string' ? encoder.encode(column) : column) : new Uint8Array();
    return withBytes(
        labelBytes,
        (labelsAt, labelsSize) => withBytes(
            columnBytes,
            (columnAt, columnSize) => wasm.quorbel_web_begin(
                labelsAt, labelsSize, columnAt, columnSize, delimiter.charCodeAt(0), csv ? 1 : 0)));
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
    try {
      for await (const piece of pieces(source)) {
        if (cancelled) return {type: 'cancelled'};
        if (inputHead === null) inputHead = piece.slice(0, previewSize);  // for a list's preview
        memory(input, piece.length).set(piece);
        const more = wasm.quorbel_web_feed(run, piece.length);
        done += piece.length;
        if (csv && !previewed && output.headSize === previewSize) {
          reply({
            type: 'preview',
            preview: csvPreview(output, false, settings.delimiter.charCodeAt(0))
          });
          previewed = true;
        }
        const now = performance.now();
        if (now - reported >= 100) {
          reply({type: 'progress', done, total: source.size});
          reported = now;
          await nextTask();  // where a cancel waiting in the queue is seen
        }
        if (!more) break;
      }
      const problem = wasm.quorbel_web_finish(run);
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
        problem: problems[problem],
        message: problemMessage(problem, run, name, column),
        preview: csv ?
            csvPreview(output, output.size === output.headSize, settings.delimiter.charCodeAt(0)) :
            linePreview(inputHead ?? new Uint8Array(), inputWhole, outputHead),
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
