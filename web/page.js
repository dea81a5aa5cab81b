// SPDX-License-Identifier: MIT
// The page: takes pasted names or a CSV file, hands them with the settings to the worker
// (worker.js), and shows its progress, its chart and preview, and the download. All reading and
// labelling happens in the worker, in quorbel-batch's own reader.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const numbers = new Intl.NumberFormat('en');
  const delimiterNames =
      {',': 'comma ( , )', ';': 'semicolon ( ; )', '\t': 'tab', '|': 'bar ( | )'};
  // Header names that most likely hold first names, for the column chosen at first.
  const firstNameHeader =
      /^(first|given|fore|christian)[ _.-]?names?$|^(vorname|prénom|prenom|nombre|nome|voornaam|imię|fornavn|förnamn|etunimi)$/iu;

  const worker = startWorker();
  let nextId = 1;
  const pending = new Map();
  let file = null;  // the CSV file or workbook chosen
  let header = [];  // its header's fields, {text, raw}
  let workbook = null;  // for a workbook: {format, sheets: [name...]}
  let fileId = 0;  // counts the files chosen, so that the worker knows the one it inspected
  let busy = false;
  let downloadUrl = null;

  // The worker from the source of quorbelWorker (worker.js, loaded beside this script), after
  // the zip library's (quorbel-zip.js, which sets the worker's fflate, and whose source the
  // worker hands on to its deflaters): a blob: worker starts from file:// as well as from a
  // server.
  function startWorker() {
    const source = `'use strict';\n${quorbelZipLibrary.toString()}\nquorbelZipLibrary();\n` +
        `(${quorbelWorker.toString()})(self);\n`;
    const url = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
    const started = new Worker(url);
    started.onmessage = (event) => {
      const message = event.data;
      const job = pending.get(message.id);
      if (job === undefined) return;
      if (!message.final) {
        job.onEvent(message);
        return;
      }
      pending.delete(message.id);
      if (message.type === 'error') {
        job.reject(new Error(message.message));
      } else {
        job.resolve(message);
      }
    };
    started.onerror = (event) => showProblem(`The worker failed: ${event.message}`);
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    return started;
  }

  function call(message, onEvent = () => {}, transfer = []) {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, {resolve, reject, onEvent});
      worker.postMessage({...message, id}, transfer);
    });
  }

  // The module from the page's folder; where the browser will not fetch it (file://), from the
  // same module embedded in a script.
  async function wasmBytes() {
    if (location.protocol !== 'file:') {
      try {
        const response = await fetch('quorbel-web.wasm');
        if (response.ok) return await response.arrayBuffer();
      } catch {
        // fall back to the embedded copy
      }
    }
    await new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = 'quorbel-web-wasm.js';
      script.onload = resolve;
      script.onerror = () => reject(new Error('quorbel-web-wasm.js could not be loaded'));
      document.head.append(script);
    });
    const text = atob(globalThis.quorbelWasmBase64);
    const bytes = new Uint8Array(text.length);
    for (let index = 0; index < text.length; ++index) bytes[index] = text.charCodeAt(index);
    return bytes.buffer;
  }

  // The worker's deflaters (quorbelDeflater, in worker.js), started here rather than by the
  // worker: Firefox makes a worker's own worker through the page's thread, and one made so during
  // a run now and then never started, which left the run waiting for ever. Each gets one end of a
  // channel, the worker the other.
  const deflaterWorkers = [];
  function startDeflaters() {
    const count = Math.max(1, Math.min((navigator.hardwareConcurrency || 2) - 1, 8));
    const source = `'use strict';\n${quorbelZipLibrary.toString()}\nquorbelZipLibrary();\n` +
        `(${quorbelDeflater.toString()})(self);\n`;
    const url = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
    const ports = Array.from({length: count}, () => {
      const channel = new MessageChannel();
      const deflater = new Worker(url);
      deflaterWorkers.push(deflater);  // kept for the page's life
      deflater.onerror = (event) => showProblem(`A deflate worker failed: ${event.message}`);
      deflater.postMessage({port: channel.port1}, [channel.port1]);
      return channel.port2;
    });
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    return ports;
  }

  const ready = wasmBytes().then((bytes) => {
    const deflaters = startDeflaters();
    return call({type: 'load', wasm: bytes, deflaters}, undefined, [bytes, ...deflaters]);
  });
  ready.then(() => {
    document.body.dataset.ready = 'true';
  }, (error) => showProblem(`The page could not start: ${error.message}`));

  // Every control with data-setting, by name: a checkbox gives true or false, others their value.
  function readSettings() {
    const settings = {};
    for (const control of document.querySelectorAll('[data-setting]')) {
      settings[control.dataset.setting] =
          control.type === 'checkbox' ? control.checked : control.value;
    }
    return settings;
  }

  function setBusy(state) {
    busy = state;
    $('label-names').disabled = state;
    $('label-file').disabled = state;
    $('file').disabled = state;
    $('sheet').disabled = state;
  }

  function showStatus(text) { $('status').textContent = text; }

  function showProblem(text) {
    $('result').hidden = false;
    $('problem').hidden = text === '';
    $('problem').textContent = text;
  }

  function size(bytes) {
    if (bytes < 1000) return `${bytes} ${bytes === 1 ? 'byte' : 'bytes'}`;
    if (bytes < 1e6) return `${(bytes / 1e3).toFixed(1)} kB`;
    return `${(bytes / 1e6).toFixed(bytes < 1e8 ? 1 : 0)} MB`;
  }

  // A header this wide would keep the main thread drawing its options for most of a second:
  // the list then offers the chosen column and the first matches of a filter.
  const wideHeader = 500;
  const shownMatches = 200;

  // The header's index of the chosen column (-1: none).
  function chosenColumn() {
    const column = $('column');
    return column.selectedIndex >= 0 ? Number(column.value) : -1;
  }

  function columnOption(index) {
    const option = document.createElement('option');
    option.value = String(index);
    const text = header[index].text;
    option.textContent = `${index + 1}: ${text === '' ? '(no name)' : text}`;
    return option;
  }

  // Offers every column, or for a wide header the chosen one and the first of those whose
  // number or name holds the filter's text (in any case).
  function fillColumns(chosen) {
    const column = $('column');
    const wide = header.length > wideHeader;
    $('column-find').hidden = !wide;
    if (!wide) {
      column.replaceChildren(...header.map((_, index) => columnOption(index)));
      column.selectedIndex = chosen;
      return;
    }
    const wanted = $('column-filter').value.trim().toLowerCase();
    const shown = [];
    let matches = 0;
    for (let index = 0; index < header.length; ++index) {
      const match = `${index + 1}: ${header[index].text}`.toLowerCase().includes(wanted);
      if (match) ++matches;
      if (index === chosen || (match && shown.length < shownMatches)) shown.push(index);
    }
    column.replaceChildren(...shown.map(columnOption));
    column.selectedIndex = shown.indexOf(chosen);
    $('column-matches').textContent = matches > shownMatches ?
        `${matches} columns match; the first ${shownMatches} are listed.` :
        `${matches} ${matches === 1 ? 'column matches' : 'columns match'}.`;
  }

  $('column-filter').addEventListener('input', () => fillColumns(chosenColumn()));

  // The column as quorbel-batch -c takes it: its header as written, or its number where the
  // header is empty or an earlier field has the same one.
  function columnArgument(index) {
    if ($('no-header').checked) return String(index + 1);  // as --no-header needs
    const same = (a, b) => a.length === b.length && a.every((byte, at) => byte === b[at]);
    const raw = header[index].raw;
    const first = header.findIndex((field) => same(field.raw, raw));
    return raw.length > 0 && first === index ? raw : String(index + 1);
  }

  // --- choosing a file ---

  async function chooseFile(chosen) {
    file = chosen;
    ++fileId;
    workbook = null;
    $('file-name').textContent = chosen.name;
    await inspect(undefined);
  }

  // The sheet chosen of a workbook (its index in the workbook's list).
  function chosenSheet() { return Math.max($('sheet').selectedIndex, 0); }

  async function inspect(delimiter, sheet) {
    await ready;
    showStatus(`Reading ${file.name}…`);
    let found;
    try {
      found = await call({
        type: 'inspect',
        source: file,
        name: file.name,
        delimiter,
        encoding: $('encoding').value,
        sheet,
        fileId,
      });
    } catch (error) {
      showProblem(`${file.name}: ${error.message}`);
      return;
    }
    if (found.problem !== '') {
      // Not to be read (an encrypted or old workbook, a file that is not what it claims, a
      // sheet without a header row): the module's words, and nothing to label.
      header = [];
      $('column').replaceChildren();
      $('column-find').hidden = true;
      $('csv-settings').disabled = found.sheets === undefined;
      $('answers').hidden = true;
      $('read-as').hidden = true;
      $('label-file').disabled = true;
      showWorkbook(found);
      showStatus('');
      showProblem(found.problem);
      return;
    }
    showProblem('');
    $('label-file').disabled = false;
    const keep = chosenColumn() >= 0 ? header[chosenColumn()]?.text : undefined;
    header = found.fields;
    showWorkbook(found);
    if (found.sheets === undefined) fillDelimiters(found);
    const kept = header.findIndex((field) => field.text === keep);
    const guess = header.findIndex((field) => firstNameHeader.test(field.text.trim()));
    $('column-filter').value = '';
    fillColumns(kept >= 0 ? kept : Math.max(guess, 0));
    $('csv-settings').disabled = header.length === 0;
    const columns = `${header.length} ${header.length === 1 ? 'column' : 'columns'}`;
    const where = found.sheets === undefined ? file.name :
                                               `${file.name}, sheet “${found.sheets[found.sheet]}”`;
    showStatus(
        header.length === 0 ? `${where} has no header.` :
                              `${where}: ${size(file.size)}, ${columns}.`);
  }

  // A workbook's sheets to choose from, in place of the settings that only a CSV file has
  // (delimiter, encoding, byte order mark); a CSV file gets those back.
  function showWorkbook(found) {
    const isWorkbook = found.sheets !== undefined;
    $('sheet-field').hidden = !isWorkbook;
    for (const field of document.querySelectorAll('.csv-only')) field.hidden = isWorkbook;
    if (!isWorkbook) {
      workbook = null;
      $('sheet').replaceChildren();
      return;
    }
    const same = workbook !== null && workbook.sheets.length === found.sheets.length &&
        workbook.sheets.every((name, index) => name === found.sheets[index]);
    workbook = {format: found.format, sheets: found.sheets};
    if (!same) {
      $('sheet').replaceChildren(...found.sheets.map((name, index) => {
        const option = document.createElement('option');
        option.value = String(index);
        option.textContent = name;
        return option;
      }));
    }
    $('sheet').selectedIndex = found.sheet ?? 0;
  }

  function fillDelimiters({delimiter, detected, fromSep}) {
    const select = $('delimiter');
    if (![...select.options].some((option) => option.value === delimiter)) {
      const option = document.createElement('option');
      option.value = delimiter;
      option.textContent = delimiterNames[delimiter] ?? `“${delimiter}”`;
      select.append(option);
    }
    select.value = delimiter;
    const name = delimiterNames[detected] ?? `“${detected}”`;
    $('delimiter-hint').textContent =
        fromSep ? `From the file's sep= line: ${name}.` : `Detected from the header: ${name}.`;
  }

  $('file').addEventListener('change', () => {
    if ($('file').files.length > 0) chooseFile($('file').files[0]);
  });
  $('delimiter').addEventListener('change', () => {
    if (file !== null) inspect($('delimiter').value);
  });
  // Another sheet has another header; without a header row, its columns go by number.
  $('sheet').addEventListener('change', () => {
    if (file !== null && workbook !== null) inspect(undefined, chosenSheet());
  });
  $('no-header').addEventListener('change', () => {
    if (file !== null && workbook !== null) inspect(undefined, chosenSheet());
  });
  // The header's fields, and so the column's choices, are read in the encoding.
  $('encoding').addEventListener('change', () => {
    if (file !== null) inspect($('delimiter').value);
  });

  // A file dropped anywhere on the page is taken; the browser would otherwise open it.
  const zone = $('drop-zone');
  window.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('dragging');
  });
  window.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) zone.classList.remove('dragging');
  });
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    zone.classList.remove('dragging');
    const dropped = event.dataTransfer?.files?.[0];
    if (dropped !== undefined && !busy) chooseFile(dropped);
  });

  // --- labelling ---

  async function label(source, name, csv, settings) {
    await ready;
    setBusy(true);
    if (downloadUrl !== null) URL.revokeObjectURL(downloadUrl);
    downloadUrl = null;
    $('result').hidden = false;
    $('answers').hidden = true;
    $('result').scrollIntoView({block: 'start'});
    showProblem('');
    $('note').hidden = true;
    $('read-as').hidden = true;
    $('progress').value = 0;
    $('progress').max = Math.max(source.size, 1);
    $('progress-label').textContent = `Reading ${name}`;
    $('progress-box').hidden = false;
    showStatus(`Labelling ${name}…`);
    let done;
    try {
      done = await call({type: 'label', source, name, csv, settings}, (event) => {
        if (event.type === 'progress') {
          $('progress').max = Math.max(event.total, 1);
          $('progress').value = event.done;
          // A workbook's sheet is read twice (its scan, then its rewrite), inflated: the share.
          $('progress-label').textContent = event.sheet ?
              `Read ${Math.floor((100 * event.done) / Math.max(event.total, 1))} % of the sheet` :
              `Read ${size(event.done)} of ${size(event.total)}`;
        } else if (event.type === 'again') {
          // The file is not UTF-8 after all: read again, nothing of the first reading kept.
          $('progress').value = 0;
          $('progress-label').textContent = `Reading again as ${event.encoding}`;
        } else if (event.type === 'preview') {
          showPreview(event.preview);
        }
      });
    } catch (error) {
      showProblem(`${name}: ${error.message}`);
      showStatus('');
      return;
    } finally {
      $('progress-box').hidden = true;
      setBusy(false);
    }
    if (done.type === 'cancelled') {
      showStatus('Cancelled.');
      return;
    }
    // A file that stopped early (a sequence not valid in its encoding, a quote left open) is
    // answered up to the line before: the result and the download both say so.
    const partialTo = done.stoppedLine > 0 ? done.stoppedLine - 1 : 0;
    if (done.problem === 'encoding' || (done.problem === 'failed' && partialTo > 0)) {
      showProblem(done.message);
    } else if (done.problem !== '') {
      showProblem(done.message);
      showStatus('');
      return;
    }
    const names = done.counts.reduce((sum, entry) => sum + entry.count, 0);
    showStatus(resultLine(done, names, name, csv, partialTo, settings.noHeader));
    $('note').hidden = done.note === '';
    $('note').textContent = done.note;
    if (csv && done.sheet === undefined) showReadAs(done.readAs);
    showChart(done.counts, names);
    downloadUrl = URL.createObjectURL(done.blob);
    const link = $('download');
    link.href = downloadUrl;
    link.download = csv ? labelledName(name, partialTo) : 'labels.txt';
    link.textContent = `Download ${link.download}`;
    $('download-hint').textContent = done.sheet !== undefined ?
        `(${size(done.blob.size)}, the workbook with the labels beside the sheet's columns)` :
        csv ? `(${size(done.blob.size)}, as quorbel-batch -c writes it)` :
              '(one label a line, in the order of the names, as quorbel-batch writes it)';
    $('copy-labels').hidden = csv;
    if (done.sheet !== undefined) {
      // A workbook's rows are not shown: its download holds them.
      $('preview-heading').hidden = true;
      $('preview').parentElement.hidden = true;
      $('pager').hidden = true;
    } else if (csv) {
      $('preview-heading').hidden = false;
      $('preview').parentElement.hidden = false;
      $('preview-heading').textContent = 'The first rows';
      $('preview').parentElement.classList.remove('all-rows');
      $('pager').hidden = true;
      showPreview(done.preview);
    } else {
      // Every answer, beside its name, a page of them at a time.
      labelsText = await done.blob.text();
      const lines = labelsText.split('\n');
      lines.pop();
      const pasted = pastedText.split('\n');
      if (pasted.length > lines.length) pasted.length = lines.length;
      allRows =
          pasted.map((line, index) => [{text: line.replace(/\r$/, '')}, {text: lines[index]}]);
      $('preview-heading').hidden = false;
      $('preview').parentElement.hidden = false;
      $('preview-heading').textContent = 'Every name and its label';
      $('preview').parentElement.classList.add('all-rows');
      showRows(0);
    }
    $('answers').hidden = false;
  }

  // What the run did, in one line: the names labelled, the rows read, the empty names, those
  // with the third label only, the rows filled out to the header's width and those wider (and
  // the first of them), and a partial reading.
  function resultLine(done, names, name, csv, partialTo, noHeader) {
    const count = (number, one, many) => `${numbers.format(number)} ${number === 1 ? one : many}`;
    const parts = [];
    if (csv) parts.push(count(done.rows ?? names + done.empty, 'row read', 'rows read'));
    if (done.empty > 0) parts.push(count(done.empty, 'without a name', 'without a name'));
    const third = done.counts[2];
    parts.push(`${count(third.count, 'name', 'names')} with no answer but “${third.label}”`);
    const width =
        `${noHeader ? 'the first row' : 'the header'}'s ${count(done.width, 'field', 'fields')}`;
    const firstWide =
        done.wideLine > 0 ? ` (the first on line ${numbers.format(done.wideLine)})` : '';
    if (done.filledRows > 0) {
      const wider = done.wideRows > 0 ? `, ${numbers.format(done.wideRows)} wider${firstWide}` : '';
      parts.push(`${count(done.filledRows, 'row', 'rows')} filled out to ${width}${wider}`);
    } else if (done.wideRows > 0) {
      parts.push(`${count(done.wideRows, 'row', 'rows')} wider than ${width}${firstWide}`);
    }
    const what = count(names, 'name', 'names');
    const partial = partialTo > 0 ? `Partial: up to line ${numbers.format(partialTo)}. ` : '';
    const of = done.sheet !== undefined ? ` of sheet “${done.sheet}” in ${name}` :
        csv                       ? ` of ${name}` :
                                    '';
    return `${partial}Labelled ${what}${of} in ` +
        `${done.seconds.toFixed(2)} s: ${parts.join(', ')}.`;
  }

  // A page of the pasted names' rows.
  const pageRows = 2000;
  let allRows = [];
  let rowsFrom = 0;
  let labelsText = '';
  let pastedText = '';
  function showRows(from) {
    rowsFrom = from;
    const rows = allRows.slice(from, from + pageRows);
    showPreview({header: [{text: 'name'}, {text: 'label'}], rows, nameColumn: 0});
    $('pager').hidden = allRows.length <= pageRows;
    $('pager-text').textContent = `Names ${numbers.format(from + 1)}–` +
        `${numbers.format(from + rows.length)} of ${numbers.format(allRows.length)}`;
    $('previous-rows').disabled = from === 0;
    $('next-rows').disabled = from + pageRows >= allRows.length;
  }
  $('previous-rows').addEventListener('click', () => showRows(Math.max(rowsFrom - pageRows, 0)));
  $('next-rows').addEventListener('click', () => showRows(rowsFrom + pageRows));
  // The labels, one a line in the order of the names, to paste beside them.
  $('copy-labels').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(labelsText);
      showStatus(`Copied ${numbers.format(allRows.length)} labels.`);
    } catch (error) {
      showProblem(`The labels could not be copied: ${error.message}`);
    }
  });

  // The encoding the file was read in, and why, beside the result.
  function showReadAs({encoding, detected, fromMark, notUtf8Line}) {
    let why;
    if (fromMark) {
      why = 'by its byte order mark';
    } else if (!detected) {
      why = 'as chosen';
    } else if (notUtf8Line > 0) {
      why = `the file is not UTF-8 (line ${numbers.format(notUtf8Line)})`;
    } else {
      why = 'the whole file is UTF-8';
    }
    $('read-as-text').textContent = `Read as ${encoding}: ${why}.`;
    $('read-as').hidden = false;
  }

  // kunden.csv's labelled file is kunden-labelled.csv, or, when the file stopped early,
  // kunden-labelled-partial-up-to-line-N.csv.
  function labelledName(name, partialTo) {
    const dot = name.lastIndexOf('.');
    const suffix = partialTo > 0 ? `-labelled-partial-up-to-line-${partialTo}` : '-labelled';
    return dot > 0 ? `${name.slice(0, dot)}${suffix}${name.slice(dot)}` : `${name}${suffix}.csv`;
  }

  // One bar a label; labels that are the same text are one bar.
  function showChart(counts, names) {
    const bars = [];
    for (const entry of counts) {
      const same = bars.find((bar) => bar.label === entry.label);
      if (same !== undefined) {
        same.count += entry.count;
      } else {
        bars.push({...entry});
      }
    }
    $('chart').replaceChildren(...bars.map((bar) => {
      const share = names === 0 ? 0 : bar.count / names;
      const item = document.createElement('li');
      item.className = `position-${bar.position}`;
      item.dataset.label = bar.label;
      item.dataset.count = String(bar.count);
      const labelText = document.createElement('span');
      labelText.className = 'name';
      labelText.textContent = bar.label === '' ? '(empty label)' : bar.label;
      const track = document.createElement('span');
      track.className = 'track';
      track.setAttribute('aria-hidden', 'true');
      const fill = document.createElement('span');
      fill.className = 'bar';
      fill.style.width = `${(share * 100).toFixed(1)}%`;
      track.append(fill);
      const count = document.createElement('span');
      count.className = 'count';
      count.textContent = `${numbers.format(bar.count)} (${(share * 100).toFixed(1)} %)`;
      item.append(labelText, track, count);
      return item;
    }));
  }

  function showPreview({header: heads, rows, nameColumn}) {
    const table = $('preview');
    const cell = (tag, text, className) => {
      const element = document.createElement(tag);
      element.textContent = text;
      if (className) element.className = className;
      return element;
    };
    const nameIndex = nameColumn ?? chosenColumn();
    const width = heads.length;
    const head = document.createElement('tr');
    heads.forEach((field, index) => {
      const th = cell(
          'th', field.text,
          index === width - 1     ? 'answer' :
              index === nameIndex ? 'name-column' :
                                    '');
      th.scope = 'col';
      head.append(th);
    });
    const body = rows.map((row) => {
      // The answer is a record's last field, however many fields the record has.
      const tr = document.createElement('tr');
      for (let index = 0; index < width - 1; ++index) {
        tr.append(cell(
            'td', index < row.length - 1 ? row[index].text : '',
            index === nameIndex ? 'name-column' : ''));
      }
      tr.append(cell('td', row.length > 0 ? row[row.length - 1].text : '', 'answer'));
      return tr;
    });
    const thead = document.createElement('thead');
    thead.append(head);
    const tbody = document.createElement('tbody');
    tbody.append(...body);
    table.replaceChildren(thead, tbody);
  }

  $('label-names').addEventListener('click', () => {
    const text = $('names').value;
    if (text === '') {
      showProblem('Paste or type some names first, one per line.');
      $('names').focus();
      return;
    }
    const settings = readSettings();
    pastedText = text;
    label(new Blob([text]), 'the names', false, {
      labels: settings.labels,
      delimiter: ',',
      fold: settings.fold,
      firstWord: settings.firstWord,
    });
  });

  $('label-file').addEventListener('click', () => {
    if (file === null || header.length === 0) return;
    const settings = readSettings();
    label(file, file.name, true, {
      ...settings,
      column: columnArgument(chosenColumn()),
      sheet: workbook !== null ? chosenSheet() : undefined,
      fileId,
    });
  });

  $('cancel').addEventListener('click', () => worker.postMessage({type: 'cancel'}));
  $('change-encoding').addEventListener('click', () => {
    $('encoding').scrollIntoView({block: 'center'});
    $('encoding').focus();
  });

  // For the benchmark (bench/web_bench.mjs): the worker's own requests, timed inside it.
  globalThis.quorbelPage = {call, ready};
})();
