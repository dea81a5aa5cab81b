// SPDX-License-Identifier: MIT
// The page's worker: reads a file (or the pasted names) piece by piece into quorbel-batch's
// reader in WebAssembly (quorbel-web.wasm) and gathers its output into a Blob, so that the page
// stays responsive and a large file is never held whole. Messages (page.js sends them):
//   load     {wasm: ArrayBuffer, deflaters: [MessagePort]} -> ready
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
  // A header's fields as the module lays them out: `count` ends (Uint32) into one text.
  const fieldsAt = (count, endsAt, textAt) => {
    const fields = [];
    let start = 0;
    for (const end of new Uint32Array(wasm.memory.buffer, endsAt, count)) {
      const raw = memory(textAt + start, end - start).slice();
      fields.push({text: decoder.decode(raw), raw});
      start = end;
    }
    return fields;
  };

  // Reads of a file already in the stream's queue resolve without ever leaving the job to the
  // worker's event loop, so the job does that now and then, for the page's messages.
  const yielder = new MessageChannel();
  const nextTask = () => new Promise((resolve) => {
    yielder.port1.onmessage = resolve;
    yielder.port2.postMessage(null);
  });

  async function load(bytes, ports) {
    deflaters = ports;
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
      return {
        fields: fieldsAt(wasm.quorbel_web_inspect_fields(inspection),
                         wasm.quorbel_web_inspect_ends(inspection),
                         wasm.quorbel_web_inspect_text(inspection)),
      };
    } finally {
      wasm.quorbel_web_inspect_end(inspection);
    }
  }

  async function inspect({source, name = '', delimiter, encoding = 'auto', sheet, fileId}) {
    dropKept();
    // A workbook is read as one; an OLE file is an encrypted workbook or an old .xls (or else
    // refused as the CSV reader refuses it).
    const format = await formatOf(source);
    if (format === formats.xlsx || format === formats.ods)
      return inspectBook(source, name, format, sheet, fileId);
    if (format === formats.ole) {
      const problem = await oleProblem(source, name);
      if (problem !== null) return {type: 'inspected', problem};
    }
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

  // --- workbooks: zip archives read through slices of the file, never whole ---

  const u16 = (bytes, at) => bytes[at] | (bytes[at + 1] << 8);
  const u32 = (bytes, at) =>
      (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;
  const u64 = (bytes, at) => u32(bytes, at) + u32(bytes, at + 4) * 2 ** 32;
  const sliceBytes = async (blob, start, end) =>
      new Uint8Array(await blob.slice(start, end).arrayBuffer());
  const largest = 0xffffffff;

  // An archive that cannot be read as one (its directory or an entry damaged, an entry that
  // does not inflate): the module words it.
  class ZipFault extends Error {}

  // The zip64 extra field of a directory record: where its sizes and offset are when the
  // record's own fields say 0xFFFFFFFF (size, compressed size, offset, in that order).
  function zip64Fields(record, extraAt, extraEnd, entry) {
    for (let at = extraAt; at + 4 <= extraEnd;) {
      const id = u16(record, at);
      const size = u16(record, at + 2);
      if (id === 1) {
        let value = at + 4;
        const take = () => {
          if (value + 8 > at + 4 + size) throw new ZipFault('a zip64 field is cut short');
          const read = u64(record, value);
          value += 8;
          return read;
        };
        if (entry.size === largest) entry.size = take();
        if (entry.compressedSize === largest) entry.compressedSize = take();
        if (entry.offset === largest) {
          entry.offsetAt = value;  // for writing it anew
          entry.offset = take();
        }
        return;
      }
      at += 4 + size;
    }
    if (entry.size === largest || entry.compressedSize === largest || entry.offset === largest)
      throw new ZipFault('a zip64 entry lacks its sizes');
  }

  // The archive's entries in the order of their data in the file, each with its name, method,
  // sizes, where its local header is and where its bytes end (the next entry's start, or the
  // directory's), and its directory record as it is.
  async function zipDirectory(file) {
    const tailSize = Math.min(file.size, 22 + 0xffff);
    const tailStart = file.size - tailSize;
    const tail = await sliceBytes(file, tailStart, file.size);
    let end = -1;
    for (let at = tail.length - 22; at >= 0 && end < 0; --at) {
      if (u32(tail, at) === 0x06054b50 && at + 22 + u16(tail, at + 20) === tail.length) end = at;
    }
    if (end < 0) throw new ZipFault('no end of the central directory');
    let count = u16(tail, end + 10);
    let directorySize = u32(tail, end + 12);
    let directoryStart = u32(tail, end + 16);
    const endAt = tailStart + end;
    if (count === 0xffff || directorySize === largest || directoryStart === largest) {
      const locator = await sliceBytes(file, Math.max(endAt - 20, 0), endAt);
      if (locator.length < 20 || u32(locator, 0) !== 0x07064b50)
        throw new ZipFault('no zip64 locator');
      const recordAt = u64(locator, 8);
      const record = await sliceBytes(file, recordAt, recordAt + 56);
      if (record.length < 56 || u32(record, 0) !== 0x06064b50)
        throw new ZipFault('no zip64 end of the central directory');
      count = u64(record, 32);
      directorySize = u64(record, 40);
      directoryStart = u64(record, 48);
    }
    if (directoryStart + directorySize > endAt) throw new ZipFault('the directory is cut short');
    const directory = await sliceBytes(file, directoryStart, directoryStart + directorySize);
    const entries = [];
    for (let at = 0, index = 0; index < count; ++index) {
      if (at + 46 > directory.length || u32(directory, at) !== 0x02014b50)
        throw new ZipFault('a directory record is damaged');
      const nameSize = u16(directory, at + 28);
      const extraAt = at + 46 + nameSize;
      const extraEnd = extraAt + u16(directory, at + 30);
      const recordEnd = extraEnd + u16(directory, at + 32);
      if (recordEnd > directory.length) throw new ZipFault('a directory record is cut short');
      const record = directory.slice(at, recordEnd);
      const entry = {
        name: decoder.decode(directory.subarray(at + 46, extraAt)),
        flags: u16(directory, at + 8),
        method: u16(directory, at + 10),
        compressedSize: u32(directory, at + 20),
        size: u32(directory, at + 24),
        offset: u32(directory, at + 42),
        offsetAt: -1,
        record,
      };
      zip64Fields(record, extraAt - at, extraEnd - at, entry);
      entries.push(entry);
      at = recordEnd;
    }
    entries.sort((a, b) => a.offset - b.offset);
    entries.forEach((entry, index) => {
      entry.end = index + 1 < entries.length ? entries[index + 1].offset : directoryStart;
      if (entry.end < entry.offset + 30 + entry.compressedSize)
        throw new ZipFault(`${entry.name} overlaps what follows it`);
    });
    const commentSize = u16(tail, end + 20);
    return {entries, comment: tail.slice(end + 22, end + 22 + commentSize), size: file.size};
  }

  // Where an entry's data begins, past its local header.
  async function dataStart(file, entry) {
    const local = await sliceBytes(file, entry.offset, entry.offset + 30);
    if (local.length < 30 || u32(local, 0) !== 0x04034b50)
      throw new ZipFault(`${entry.name} has no local header`);
    return entry.offset + 30 + u16(local, 26) + u16(local, 28);
  }

  // An entry's bytes, inflated as they are read (the browser's own inflate, in both Chromium
  // and Firefox), in pieces no larger than the module's input buffer; a stream that does not
  // inflate, or inflates to another size than the directory says, is a fault.
  async function* entryPieces(file, entry) {
    if ((entry.flags & 1) !== 0) throw new ZipFault(`${entry.name} is encrypted`);
    if (entry.method !== 0 && entry.method !== 8)
      throw new ZipFault(`${entry.name} is compressed in a way not read here`);
    const start = await dataStart(file, entry);
    const raw = file.slice(start, start + entry.compressedSize).stream();
    const reader = (entry.method === 8 ? raw.pipeThrough(new DecompressionStream('deflate-raw')) :
                                         raw).getReader();
    let size = 0;
    try {
      for (;;) {
        let read;
        try {
          read = await reader.read();
        } catch (error) {
          throw new ZipFault(`${entry.name} does not inflate: ${error?.message ?? error}`);
        }
        if (read.done) break;
        size += read.value.length;
        for (let at = 0; at < read.value.length; at += readSize)
          yield read.value.subarray(at, at + readSize);
      }
    } finally {
      reader.cancel().catch(() => {});
    }
    if (size !== entry.size) throw new ZipFault(`${entry.name} does not inflate to its size`);
  }

  // An entry's whole bytes, for the small parts (a workbook's list of sheets, its relations).
  async function entryBytes(file, entry) {
    const pieces = [];
    for await (const piece of entryPieces(file, entry)) pieces.push(piece.slice());
    return new Uint8Array(await new Blob(pieces).arrayBuffer());
  }

  // A deflater on other threads, so that deflating the new sheet, the slowest step, goes on
  // beside the reading and rewriting: its bytes are cut into blocks, each deflated on its own
  // by one of the page's deflaters (quorbelDeflater below: fflate, level 6) and ended at a byte
  // boundary without ending the stream (a sync flush), the last one ending it, so that the
  // blocks one after another are one deflate stream; each block's CRC is taken there too.
  // `push` copies; `room` resolves once few enough blocks are in flight.
  const deflateBlock = 4 << 20;
  // The CRC-32 of two runs of bytes one after the other, from each one's and the second's
  // length (zlib's crc32_combine), so that each block's CRC is taken beside its deflating.
  function crc32Combine(first, second, secondSize) {
    const times = (matrix, vector) => {
      let sum = 0;
      for (let row = 0; vector !== 0; vector >>>= 1, ++row) {
        if (vector & 1) sum ^= matrix[row];
      }
      return sum >>> 0;
    };
    const square = (into, matrix) => {
      for (let row = 0; row < 32; ++row) into[row] = times(matrix, matrix[row]);
    };
    if (secondSize === 0) return first;
    const even = new Uint32Array(32);
    const odd = new Uint32Array(32);
    odd[0] = 0xedb88320;
    for (let row = 1; row < 32; ++row) odd[row] = 1 << (row - 1);
    square(even, odd);
    square(odd, even);
    let crc = first;
    for (let size = secondSize; size > 0;) {
      square(even, odd);
      if (size % 2 === 1) crc = times(even, crc);
      size = Math.floor(size / 2);
      if (size === 0) break;
      square(odd, even);
      if (size % 2 === 1) crc = times(odd, crc);
      size = Math.floor(size / 2);
    }
    return (crc ^ second) >>> 0;
  }
  // The deflaters' ports (load), and the runs that used them: a cancelled run's late blocks are
  // told from the next run's by its number.
  let deflaters = [];
  let deflateRuns = 0;
  class ParallelDeflate {
    constructor(onChunk) {
      if (deflaters.length === 0) throw new Error('the page gave the worker no deflaters');
      this.workers = deflaters;
      this.run = ++deflateRuns;
      this.onChunk = onChunk;
      this.block = new Uint8Array(deflateBlock);
      this.filled = 0;
      this.sent = 0;      // blocks sent
      this.written = 0;   // blocks whose output is handed on, in order
      this.done = new Map();
      this.crc = 0;  // of the bytes deflated so far, in order
      this.waiting = [];
      this.failure = null;
      for (const worker of this.workers) {
        worker.onmessage = ({data}) => {
          if (data.run !== this.run) return;  // an earlier, cancelled run's
          if (data.failure !== undefined) {
            this.failure = new Error(`the deflate worker failed: ${data.failure}`);
            this.wake();
            return;
          }
          this.done.set(data.id, data);
          for (; this.done.has(this.written); ++this.written) {
            const {chunks, crc, size} = this.done.get(this.written);
            for (const chunk of chunks) this.onChunk(chunk);
            this.crc = crc32Combine(this.crc, crc, size);
            this.done.delete(this.written);
          }
          this.wake();
        };
        worker.onmessageerror = () => {
          this.failure = new Error('a deflated block could not be read');
          this.wake();
        };
      }
    }

    wake() {
      const waiting = this.waiting;
      this.waiting = [];
      for (const resolve of waiting) resolve();
    }

    send(last) {
      const bytes = this.block.subarray(0, this.filled);
      this.workers[this.sent % this.workers.length].postMessage(
          {run: this.run, id: this.sent, bytes, last}, [bytes.buffer]);
      ++this.sent;
      this.block = new Uint8Array(deflateBlock);
      this.filled = 0;
    }

    push(bytes) {
      for (let at = 0; at < bytes.length;) {
        const taken = Math.min(bytes.length - at, deflateBlock - this.filled);
        this.block.set(bytes.subarray(at, at + taken), this.filled);
        this.filled += taken;
        at += taken;
        if (this.filled === deflateBlock) this.send(false);
      }
    }

    // Resolves once no more than two blocks a worker are in flight.
    async room(most = 2 * this.workers.length) {
      while (this.failure === null && this.sent - this.written > most)
        await new Promise((resolve) => this.waiting.push(resolve));
      if (this.failure !== null) throw this.failure;
    }

    async end() {
      this.send(true);
      try {
        await this.room(0);
      } finally {
        this.close();
      }
    }

    // The deflaters stay for the next run; this one hears no more from them.
    close() {
      for (const worker of this.workers) {
        worker.onmessage = null;
        worker.onmessageerror = null;
      }
    }
  }

  const put16 = (bytes, at, value) => {
    bytes[at] = value & 0xff;
    bytes[at + 1] = (value >>> 8) & 0xff;
  };
  const put32 = (bytes, at, value) => {
    put16(bytes, at, value & 0xffff);
    put16(bytes, at + 2, value >>> 16);
  };
  const put64 = (bytes, at, value) => {
    put32(bytes, at, value % 2 ** 32);
    put32(bytes, at + 4, Math.floor(value / 2 ** 32));
  };

  // The archive written again as Blob parts: every entry as it was, its local header and data
  // sliced from the file (so kept byte for byte, and never copied into memory), in the order
  // they were, but `target`, whose new bytes `write(add, room)` produces piece by piece
  // (awaiting `room()` now and then, so that the deflater keeps up); they are deflated as they
  // come (ParallelDeflate), and the entry's local header, which needs their CRC and sizes, is
  // put in front of them once they are all there.
  async function rewriteArchive(file, archive, target, write) {
    const parts = [];
    const records = [];
    let offset = 0;
    for (const entry of archive.entries) {
      if (entry !== target) {
        parts.push(file.slice(entry.offset, entry.end));
        const record = entry.record.slice();
        if (entry.offsetAt >= 0) {
          put64(record, entry.offsetAt, offset);
        } else if (offset < largest) {
          put32(record, 42, offset);
        } else {
          throw new ZipFault('the workbook would grow past 4 GiB');
        }
        records.push(record);
        offset += entry.end - entry.offset;
        continue;
      }
      const record = entry.record;
      const name = record.subarray(46, 46 + u16(record, 28));
      const comment = record.subarray(
          46 + u16(record, 28) + u16(record, 30), 46 + u16(record, 28) + u16(record, 30) + u16(record, 32));
      const headerAt = parts.length;
      parts.push(null);
      let crc = 0;
      let size = 0;
      let compressedSize = 0;
      const deflate = new ParallelDeflate((chunk) => {
        compressedSize += chunk.length;
        parts.push(new Blob([chunk]));
      });
      try {
        await write((bytes) => {
          size += bytes.length;
          deflate.push(bytes);
        }, () => deflate.room());
        await deflate.end();
        crc = deflate.crc;
      } finally {
        deflate.close();
      }
      if (size >= largest || compressedSize >= largest || offset >= largest)
        throw new ZipFault('the workbook would grow past 4 GiB');
      // The same name, time and flags (but the data descriptor's and deflate's option bits),
      // now deflated, with no extra field: the old one's sizes would be wrong.
      const flags = entry.flags & 0x0800;
      const header = new Uint8Array(30 + name.length);
      put32(header, 0, 0x04034b50);
      put16(header, 4, 20);
      put16(header, 6, flags);
      put16(header, 8, 8);
      header.set(record.subarray(12, 16), 10);  // time and date
      put32(header, 14, crc);
      put32(header, 18, compressedSize);
      put32(header, 22, size);
      put16(header, 26, name.length);
      header.set(name, 30);
      parts[headerAt] = header;
      const central = new Uint8Array(46 + name.length + comment.length);
      central.set(record.subarray(0, 46));
      put16(central, 6, 20);
      put16(central, 8, flags);
      put16(central, 10, 8);
      put32(central, 16, crc);
      put32(central, 20, compressedSize);
      put32(central, 24, size);
      put16(central, 30, 0);
      put32(central, 42, offset);
      central.set(name, 46);
      central.set(comment, 46 + name.length);
      records.push(central);
      offset += header.length + compressedSize;
    }
    const directorySize = records.reduce((sum, record) => sum + record.length, 0);
    if (offset >= largest || records.length >= 0xffff)
      throw new ZipFault('the workbook would grow past 4 GiB');
    const end = new Uint8Array(22 + archive.comment.length);
    put32(end, 0, 0x06054b50);
    put16(end, 8, records.length);
    put16(end, 10, records.length);
    put32(end, 12, directorySize);
    put32(end, 16, offset);
    put16(end, 20, archive.comment.length);
    end.set(archive.comment, 22);
    return [...parts, ...records, end];
  }

  // --- workbooks: the module reads each part's XML, the worker the zip around it ---

  // quorbel_web_file_format's answers that matter here, and the head it decides from.
  const formats = {xlsx: 2, ods: 3, ole: 5};
  const formatHead = 4096;
  // The parts of a workbook, as quorbel_web_book_open takes them.
  const part = {workbook: 1, relationships: 2, sharedStrings: 3, manifest: 4, scan: 5, rewrite: 6};

  // What the file's first bytes say it is (quorbel_web_file_format).
  async function formatOf(file) {
    const head = await sliceBytes(file, 0, formatHead);
    return withBytes(
        head, (at, size) => wasm.quorbel_web_file_format(at, size, head.length === file.size ? 1 : 0));
  }

  const bookText = (book, what) => decoder.decode(memory(
      wasm[`quorbel_web_book_${what}`](book), wasm[`quorbel_web_book_${what}_size`](book)));

  // Refused: the module's words, and the sheets when they are known.
  class Refused extends Error {}

  // Streams one zip entry into the workbook as a part; throws Refused with the module's words.
  // `each` hears of every piece (for the progress and the cancel).
  async function feedPart(book, file, entry, kind, each = async () => {}) {
    if (wasm.quorbel_web_book_open(book, kind) === 0)
      throw new Error(`the module takes no part ${kind} now`);
    const input = wasm.quorbel_web_book_input(book);
    let step = 1;
    try {
      for await (const piece of entryPieces(file, entry)) {
        memory(input, piece.length).set(piece);
        step = wasm.quorbel_web_book_feed(book, piece.length);
        if (step !== 1) break;
        await each(piece.length);
      }
    } catch (error) {
      if (!(error instanceof ZipFault)) throw error;
      refuse(book, 2, entry.name);
    }
    const closed = wasm.quorbel_web_book_close(book);
    if (step !== 1 || closed === 1) throw new Refused(bookText(book, 'problem'));
    if (closed === 2) throw new Error('the output could not be kept');
  }

  // The zip lacks an entry that the format needs (1), or it does not inflate (2): the module
  // words it.
  function refuse(book, reason, name) {
    withBytes(encoder.encode(name),
              (at, size) => wasm.quorbel_web_book_refuse(book, reason, at, size));
    throw new Refused(bookText(book, 'problem'));
  }

  const sheetNames = (book) => Array.from(
      {length: wasm.quorbel_web_book_sheets(book)},
      (_, sheet) => decoder.decode(memory(wasm.quorbel_web_book_sheet_name(book, sheet),
                                          wasm.quorbel_web_book_sheet_name_size(book, sheet))));
  const sheetPart = (book, sheet) => decoder.decode(memory(
      wasm.quorbel_web_book_sheet_part(book, sheet),
      wasm.quorbel_web_book_sheet_part_size(book, sheet)));

  // Reads a workbook up to the chosen sheet's scan: its sheets, then that sheet's header, last
  // used column and rows. Returns the archive, the sheets' names, the sheet and its entry.
  async function readBook(book, file, name, format, sheet, each, onTarget = () => {}) {
    let archive;
    try {
      archive = await zipDirectory(file);
    } catch (error) {
      // No directory to find the entries by (a file cut short, say): the file itself cannot
      // be unpacked.
      if (!(error instanceof ZipFault)) throw error;
      refuse(book, 2, name);
    }
    const named = new Map(archive.entries.map((entry) => [entry.name, entry]));
    const needed = (entry) => named.get(entry) ?? refuse(book, 1, entry);
    let names;
    let target;
    if (format === formats.xlsx) {
      await feedPart(book, file, needed('xl/workbook.xml'), part.workbook);
      await feedPart(book, file, needed('xl/_rels/workbook.xml.rels'), part.relationships);
      names = sheetNames(book);
      const strings = named.get('xl/sharedStrings.xml');
      if (strings !== undefined) await feedPart(book, file, strings, part.sharedStrings);
      if (wasm.quorbel_web_book_sheet(book, sheet) === 0) sheet = 0;
      if (wasm.quorbel_web_book_sheet(book, sheet) === 0) throw new Refused(bookText(book, 'problem'));
      target = needed(sheetPart(book, sheet));
      onTarget(target);
      await feedPart(book, file, target, part.scan, each);
    } else {
      const manifest = named.get('META-INF/manifest.xml');
      if (manifest !== undefined) await feedPart(book, file, manifest, part.manifest);
      target = needed('content.xml');
      onTarget(target);
      await feedPart(book, file, target, part.scan, each);
      names = sheetNames(book);
      if (wasm.quorbel_web_book_sheet(book, sheet) === 0) sheet = 0;
      if (wasm.quorbel_web_book_sheet(book, sheet) === 0) throw new Refused(bookText(book, 'problem'));
    }
    return {archive, names, sheet, target};
  }

  function bookFields(book) {
    return fieldsAt(wasm.quorbel_web_book_fields(book), wasm.quorbel_web_book_ends(book),
                    wasm.quorbel_web_book_text(book));
  }

  function beginBook(format, name) {
    const book = withBytes(
        encoder.encode(name),
        (at, size) => wasm.quorbel_web_book_begin(format === formats.xlsx ? 1 : 2, at, size));
    if (book === 0) throw new Error('out of memory');
    return book;
  }

  // The workbook that the page's last inspection read, kept for labelling its sheet without
  // scanning it again: the page names the file it chose by a number of its own (`fileId`).
  let kept = null;  // {fileId, sheet, book, read}
  function dropKept() {
    if (kept !== null) wasm.quorbel_web_book_end(kept.book);
    kept = null;
  }

  // The sheets of a workbook, and the chosen one's header fields for the column choice.
  async function inspectBook(file, name, format, sheet = 0, fileId = undefined) {
    let book = beginBook(format, name);
    try {
      const read = await readBook(book, file, name, format, sheet);
      const fields = bookFields(book);
      if (fileId !== undefined) {
        kept = {fileId, sheet: read.sheet, book, read};
        book = 0;  // kept, not ended
      }
      return {
        type: 'inspected',
        problem: '',
        format: format === formats.xlsx ? 'xlsx' : 'ods',
        sheets: read.names,
        sheet: read.sheet,
        fields,
      };
    } catch (error) {
      if (!(error instanceof Refused)) throw error;
      const sheets = wasm.quorbel_web_book_sheets(book) > 0 ? sheetNames(book) : undefined;
      return {type: 'inspected', problem: error.message, sheets, sheet: 0};
    } finally {
      if (book !== 0) wasm.quorbel_web_book_end(book);
    }
  }

  // An OLE file's verdict: the module asks for the ranges it wants (its header's first). Its
  // words when it is an encrypted workbook or an old .xls; null for another OLE file.
  async function oleProblem(file, name) {
    const ole = withBytes(encoder.encode(name), (at, size) => wasm.quorbel_web_ole_begin(at, size));
    if (ole === 0) throw new Error('out of memory');
    try {
      const input = wasm.quorbel_web_ole_input(ole);
      for (let size; (size = wasm.quorbel_web_ole_want_size(ole)) > 0;) {
        const offset = wasm.quorbel_web_ole_want_offset(ole);
        const bytes = await sliceBytes(file, offset, offset + size);
        memory(input, bytes.length).set(bytes);
        if (wasm.quorbel_web_ole_feed(ole, bytes.length) !== 1) break;
      }
      if (wasm.quorbel_web_ole_verdict(ole) === 3) return null;
      return decoder.decode(memory(
          wasm.quorbel_web_ole_problem(ole), wasm.quorbel_web_ole_problem_size(ole)));
    } finally {
      wasm.quorbel_web_ole_end(ole);
    }
  }

  // Labels the chosen sheet of a workbook: reads it as the inspection does (or takes the one
  // that the inspection of the same file and sheet kept), then reads the sheet's XML again
  // through the module's rewrite into the new archive.
  async function labelBook({source, name, settings}, format, reply) {
    cancelled = false;
    const started = performance.now();
    const {labels, column, fold, firstWord, noHeader, scores, sheet = 0, fileId} = settings;
    const reuse = kept !== null && fileId !== undefined && kept.fileId === fileId &&
        kept.sheet === sheet;
    const book = reuse ? kept.book : beginBook(format, name);
    const keptRead = reuse ? kept.read : null;
    if (reuse) kept = null;  // this run ends it
    let done = 0;
    let total = 0;
    let reported = performance.now();
    const each = async (size) => {
      if (cancelled) throw new Cancelled();
      done += size;
      const now = performance.now();
      if (now - reported >= 100) {
        reply({type: 'progress', done, total, sheet: true});
        reported = now;
        await nextTask();  // where a cancel waiting in the queue is seen
      }
    };
    try {
      // The sheet's XML is read twice: the scan, then the rewrite (once when the inspection's
      // scan is kept).
      const read = keptRead ?? await readBook(book, source, name, format, sheet, each, (target) => {
        total = 2 * target.size;
      });
      if (keptRead !== null) total = read.target.size;
      const options = (fold ? 1 : 0) | (firstWord ? 2 : 0) | (noHeader ? 4 : 0) | (scores ? 16 : 0);
      const columnBytes = typeof column === 'string' ? encoder.encode(column) : column;
      const begun = withBytes(
          encoder.encode(labels),
          (labelsAt, labelsSize) => withBytes(
              columnBytes,
              (columnAt, columnSize) => wasm.quorbel_web_book_write_begin(
                  book, labelsAt, labelsSize, columnAt, columnSize, options)));
      if (begun === 0) throw new Refused(bookText(book, 'problem'));
      const parts = await rewriteArchive(source, read.archive, read.target, async (add, room) => {
        sink = (bytes) => {
          add(bytes);
          return true;
        };
        await feedPart(book, source, read.target, part.rewrite, async (size) => {
          await room();
          await each(size);
        });
      });
      const type = format === formats.xlsx ?
          'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' :
          'application/vnd.oasis.opendocument.spreadsheet';
      const labelOf = (position) => decoder.decode(memory(
          wasm.quorbel_web_book_label(book, position),
          wasm.quorbel_web_book_label_size(book, position)));
      return {
        type: 'labelled',
        blob: new Blob(parts, {type}),
        counts: [0, 1, 2].map((position) => ({
                                position,
                                label: labelOf(position),
                                count: wasm.quorbel_web_book_count(book, position),
                              })),
        empty: wasm.quorbel_web_book_count(book, 3),
        problem: '',
        message: '',
        note: '',
        sheet: read.names[read.sheet],
        wideLine: 0,
        stoppedLine: 0,
        seconds: (performance.now() - started) / 1000,
        size: source.size,
      };
    } catch (error) {
      if (error instanceof Cancelled) return {type: 'cancelled'};
      if (!(error instanceof Refused)) throw error;
      return {type: 'labelled', problem: 'failed', message: error.message, blob: new Blob([]),
              counts: [], empty: 0, note: '', stoppedLine: 0, wideLine: 0};
    } finally {
      sink = null;
      wasm.quorbel_web_book_end(book);
    }
  }

  class Cancelled extends Error {}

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
  function begin({labels, column, delimiter, fold, firstWord, noHeader, bom, scores, encoding}, csv,
                 name) {
    const labelBytes = encoder.encode(labels);
    const columnBytes =
        csv ? (typeof column === 'string' ? encoder.encode(column) : column) : new Uint8Array();
    // The bits of quorbel_web_begin: -f, -w, --no-header, --bom and -s.
    const options = (fold ? 1 : 0) | (firstWord ? 2 : 0) | (csv && noHeader ? 4 : 0) |
        (csv && bom ? 8 : 0) | (csv && scores ? 16 : 0);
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
        filledRows: wasm.quorbel_web_filled_rows(run),
        wideRows: wasm.quorbel_web_wide_rows(run),
        width: wasm.quorbel_web_width(run),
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
        await load(message.wasm, message.deflaters ?? []);
        answer = {type: 'ready'};
      } else if (wasm === null) {
        throw new Error('the WebAssembly module is not loaded');
      } else if (message.type === 'inspect') {
        answer = await inspect(message);
      } else if (message.type === 'label') {
        const format = message.csv ? await formatOf(message.source) : 0;
        if (format === formats.xlsx || format === formats.ods) {
          answer = await labelBook(message, format, reply);
        } else {
          const said = format === formats.ole ? await oleProblem(message.source, message.name) : null;
          answer = said === null ? await label(message, reply) : {
            type: 'labelled', problem: 'failed', message: said, blob: new Blob([]), counts: [],
            empty: 0, note: '', stoppedLine: 0, wideLine: 0,
          };
        }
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

// A deflater of the worker's (ParallelDeflate): the page starts a few, since Firefox starts a
// worker that a worker makes only through its page's thread, and a worker made so in the middle
// of a run sometimes never started at all; the page hands each one's port to the worker.
function quorbelDeflater(scope) {
  // CRC-32 (the zip's), eight bytes a step.
  const crcTables = (() => {
    const tables = Array.from({length: 8}, () => new Int32Array(256));
    for (let byte = 0; byte < 256; ++byte) {
      let crc = byte;
      for (let bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
      tables[0][byte] = crc;
    }
    for (let byte = 0; byte < 256; ++byte) {
      for (let table = 1; table < 8; ++table) {
        const last = tables[table - 1][byte];
        tables[table][byte] = (last >>> 8) ^ tables[0][last & 0xff];
      }
    }
    return tables;
  })();
  function crc32(crc, bytes) {
    const [t0, t1, t2, t3, t4, t5, t6, t7] = crcTables;
    let value = ~crc;
    let at = 0;
    for (const end = bytes.length - 8; at <= end; at += 8) {
      value ^= bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24);
      value = t7[value & 0xff] ^ t6[(value >>> 8) & 0xff] ^ t5[(value >>> 16) & 0xff] ^
          t4[value >>> 24] ^ t3[bytes[at + 4]] ^ t2[bytes[at + 5]] ^ t1[bytes[at + 6]] ^
          t0[bytes[at + 7]];
    }
    for (; at < bytes.length; ++at) value = (value >>> 8) ^ t0[(value ^ bytes[at]) & 0xff];
    return ~value >>> 0;
  }

  // The first message is the port of the worker that it deflates for; blocks come that way.
  scope.onmessage = ({data: {port}}) => {
    scope.onmessage = null;
    port.onmessage = ({data: {run, id, bytes, last}}) => {
      try {
        const chunks = [];
        const deflate = new scope.fflate.Deflate({level: 6}, (chunk) => chunks.push(chunk));
        deflate.push(bytes, last);
        if (!last) deflate.flush(true);
        const crc = crc32(0, bytes);
        port.postMessage(
            {run, id, chunks, crc, size: bytes.length}, chunks.map((chunk) => chunk.buffer));
      } catch (error) {
        port.postMessage({run, id, failure: String(error?.message ?? error)});
      }
    };
  };
}

if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope)
  quorbelWorker(self);
