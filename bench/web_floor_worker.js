// SPDX-License-Identifier: MIT
// The floors of bench/web_bench.mjs, in a worker of their own beside the page's, through the
// same reads as the page's worker (File.stream(), in pieces of its input buffer's size):
// `lines`, the file split into lines in JavaScript (every line end found, and where each line
// starts); `bytes`, the line ends found in the bytes copied into WebAssembly memory, with the
// readers' own search (bench/web_floor.cpp). Started from its source as a blob: worker.
function quorbelFloorWorker(scope) {
  'use strict';
  let wasm = null;

  async function* pieces(blob, size) {
    const reader = blob.stream().getReader();
    for (;;) {
      const {done, value} = await reader.read();
      if (done) return;
      for (let at = 0; at < value.length; at += size) yield value.subarray(at, at + size);
    }
  }

  async function floor({source, method}) {
    const size = wasm.floor_input_size();
    const started = performance.now();
    let lines = 0;
    let lineStart = 0;
    if (method === 'lines') {
      for await (const piece of pieces(source, size)) {
        for (let at = 0; at < piece.length; ++at) {
          if (piece[at] === 10) {
            ++lines;
            lineStart = at + 1;
          }
        }
        lineStart -= piece.length;
      }
    } else {
      const input = wasm.floor_input();
      for await (const piece of pieces(source, size)) {
        new Uint8Array(wasm.memory.buffer, input, piece.length).set(piece);
        lines += wasm.floor_count_lines(piece.length);
      }
    }
    return {seconds: (performance.now() - started) / 1000, lines, lineStart};
  }

  scope.onmessage = async (event) => {
    try {
      if (event.data.type === 'load') {
        const {instance} = await WebAssembly.instantiate(event.data.wasm, {
          wasi_snapshot_preview1: {
            proc_exit: (code) => {
              throw new Error(`the floor's module stopped (${code})`);
            },
          },
        });
        wasm = instance.exports;
        wasm._initialize();
        scope.postMessage({type: 'ready'});
      } else {
        scope.postMessage({type: 'floored', ...await floor(event.data)});
      }
    } catch (error) {
      scope.postMessage({type: 'error', message: String(error?.message ?? error)});
    }
  };
}
