// SPDX-License-Identifier: MIT
// The npm package as built (build/.../javascript/package), in its three forms: require(), Node's
// import, and the browser module (its fetch answered from the package folder). Answers are held
// against the library's, which quorbel_js_answers prints, and label lists against the command.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {copyFileSync, mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import {dirname, join} from 'node:path';
import {describe, test} from 'node:test';
import {pathToFileURL} from 'node:url';
import vm from 'node:vm';

import {fixtureNames, labelsByPosition, libraryAnswers, utf8String} from './support.mjs';

const packageDir = process.env.QUORBEL_PACKAGE_DIR;
const command = process.env.QUORBEL_BINARY;
assert.ok(
    packageDir && command && process.env.QUORBEL_ANSWERS && process.env.QUORBEL_NAMES,
    'QUORBEL_PACKAGE_DIR, QUORBEL_ANSWERS, QUORBEL_NAMES and QUORBEL_BINARY must be set');

const encoder = new TextEncoder();

// A fixed sequence of pseudo-random numbers in [0, 1), so that a failure repeats.
function randomNumbers(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

// Names as the fixture's real names cut, mixed and spiked near their ends with what makes UTF-16
// differ from UTF-8: surrogate pairs, lone surrogates of both kinds, U+FFFD itself, characters of
// two and three bytes, NUL; and strings of such units alone, from empty to longer than six.
function randomStrings(count, realNames) {
  const random = randomNumbers(17);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const awkward = [
    '\uD83D\uDE00', '\uD800', '\uDBFF', '\uDC00', '\uDFFF', '\uFFFD', '\u00E4', '\u00DF', '\u044F',
    '\u05D0', '\u0800', '\uFFFF', '\u0080', '\u07FF', '\0', 'a', 'n', '\uD83D'
  ];
  const strings = [];
  for (let i = 0; i < count; i++) {
    let s = '';
    if (random() < 0.7) {
      s = pick(realNames);
      for (let edits = Math.floor(random() * 3); edits >= 0; edits--) {
        const at = Math.max(0, s.length - Math.floor(random() * 9));
        const cut = random() < 0.3 ? 1 : 0;
        s = s.slice(0, at) + pick(awkward) + s.slice(at + cut);
      }
      if (random() < 0.3) s = pick(realNames) + s;
    } else {
      for (let length = Math.floor(random() * 12); length > 0; length--) s += pick(awkward);
    }
    strings.push(s);
  }
  return strings;
}

function unitsOf(s) {
  return [...Array(s.length).keys()].map((i) => s.charCodeAt(i).toString(16)).join(' ');
}

// The three forms of the package.
const requireFromPackage = createRequire(join(packageDir, 'package.json'));
const required = requireFromPackage('quorbel');  // by name, through its "exports"
const imported = await import(pathToFileURL(join(packageDir, 'quorbel.node.mjs')).href);
const fetched = [];
const nodeFetch = globalThis.fetch;
globalThis.fetch = async (url) => {
  fetched.push(String(url));
  return new Response(readFileSync(url), {headers: {'content-type': 'application/wasm'}});
};
const browser = await import(pathToFileURL(join(packageDir, 'quorbel.mjs')).href);
globalThis.fetch = nodeFetch;
const forms = [['require', required], ['import', imported], ['browser module', browser]];

describe('loading', () => {
  test('require and import share one instance; the browser module has the same functions', () => {
    assert.equal(imported.label, required.label);
    for (const form of [required, imported, browser]) {
      assert.deepEqual(Object.keys(form).sort(), ['label', 'labels', 'scores', 'version']);
      assert.equal(
          form.version, JSON.parse(readFileSync(join(packageDir, 'package.json'))).version);
    }
  });

  test('the browser module fetches quorbel.wasm from beside itself', () => {
    assert.deepEqual(fetched, [pathToFileURL(join(packageDir, 'quorbel.wasm')).href]);
  });

  test('the browser module fails with a message when quorbel.wasm cannot be fetched', async () => {
    const alone = mkdtempSync(join(tmpdir(), 'quorbel-'));
    try {
      copyFileSync(join(packageDir, 'quorbel.mjs'), join(alone, 'quorbel.mjs'));
      globalThis.fetch = async () => new Response('gone', {status: 404, statusText: 'Not Found'});
      await assert.rejects(import(pathToFileURL(join(alone, 'quorbel.mjs')).href), {
        message: `quorbel: cannot load ${pathToFileURL(join(alone, 'quorbel.wasm'))}: 404 Not Found`
      });
    } finally {
      globalThis.fetch = nodeFetch;
      rmSync(alone, {recursive: true});
    }
  });
});

const names = fixtureNames();
const expected = libraryAnswers(names);
const strings = randomStrings(20000, names.map(utf8String).filter((s) => s !== null));
const stringAnswers = libraryAnswers(strings.map((s) => encoder.encode(s)));

// Names as spreadsheets export them: capitals, white space of Unicode's kinds around them (and
// more of it than the bytes that decide), U+FEFF, which is none, and lone surrogates; as
// strings and as bytes.
const foldCases = [];
for (const [i, name] of names.entries()) {
  const text = utf8String(name);
  if (text === null) {
    foldCases.push(Buffer.concat([Buffer.from(' \t'), name, Buffer.from('\u00A0 ')]));
    continue;
  }
  const upper = text.toUpperCase();
  const pads = [' ', '\t', '\u00A0', '\u3000', '\u2028', '\u0085', '\uFEFF', '\n', '\u2003'];
  const pad = pads[i % pads.length];
  foldCases.push(upper, `${pad}${text}${pad}`, `${pad}${upper}${' '.repeat(i % 40)}`);
  if (i % 10 === 0) foldCases.push(encoder.encode(`  ${upper}\u3000`), `${upper}\uD800 `);
}
foldCases.push(
    '', '   ', '\u3000\u3000', 'MAR\u0130A', '\u03A3\u039F\u03A6\u0399\u0391', '\u1E9E',
    'KIRSTEN\uD83D\uDE00', `  Anna${'\u2000'.repeat(100)}`,
    `OTTO${' '.repeat(300000)}`);  // more than the module's memory holds at first
const foldAnswers = libraryAnswers(
    foldCases.map((name) => (typeof name === 'string' ? encoder.encode(name) : name)),
    {fold: true});

for (const [form, quorbel] of forms) {
  describe(`answers through ${form}`, () => {
    test('the fixture names, as bytes and as strings, alike the library', () => {
      let asStrings = 0;
      names.forEach((bytes, i) => {
        const {oestrogen, testosteron, position} = expected[i];
        const text = utf8String(bytes);
        for (const name of text === null ? [bytes, Buffer.from(bytes)] : [bytes, text]) {
          assert.deepEqual(quorbel.scores(name), {oestrogen, testosteron}, `${text ?? bytes}`);
          assert.equal(quorbel.label(name), labelsByPosition[position], `${text ?? bytes}`);
        }
        if (text !== null) asStrings++;
      });
      assert.ok(asStrings > 1600 && asStrings < names.length, 'the fixture has both kinds');
      assert.deepEqual(
          quorbel.labels(names), expected.map(({position}) => labelsByPosition[position]));
    });

    test('random strings with surrogates, scored as TextEncoder encodes them, twice', () => {
      for (let round = 0; round < 2; round++) {  // the second round answers from the cache
        strings.forEach((s, i) => {
          const {oestrogen, testosteron, position} = stringAnswers[i];
          assert.deepEqual(quorbel.scores(s), {oestrogen, testosteron}, unitsOf(s));
          assert.equal(quorbel.label(s), labelsByPosition[position], unitsOf(s));
        });
      }
      assert.deepEqual(
          quorbel.labels(strings), stringAnswers.map(({position}) => labelsByPosition[position]));
    });

    test('lone surrogates and pairs cut by the last six units', () => {
      const cases = [
        ['Anna\uD800', 'a high surrogate at the end'],
        ['\uDC00Anna', 'a low one at the start'],
        ['Ann\uDC00a', 'a low one inside'],
        ['Ann\uD800a', 'a high one before a letter'],
        ['x\uD83D\uDE00Bj\u00F6rn', 'a pair cut: its low half is the sixth unit from the end'],
        ['x\uD83D\uDE00annas', 'the same with five ASCII units after it'],
        ['\uDE00annas', 'a low half alone as the sixth unit from the end'],
        ['x\uD83D\uD83D\uDE00anna', 'a high one before a pair'],
        ['\uD800\uD800\uD800\uD800\uD800\uD800\uD800Otto', 'high ones before the six units'],
        ['Sv\uD800en', 'a lone one inside a name that ends in two letters'],
      ];
      const answers = libraryAnswers(cases.map(([s]) => encoder.encode(s)));
      cases.forEach(([s, what], i) => {
        const {oestrogen, testosteron} = answers[i];
        assert.deepEqual(quorbel.scores(s), {oestrogen, testosteron}, what);
        assert.deepEqual(quorbel.scores(s), quorbel.scores(encoder.encode(s)), what);
      });
      assert.deepEqual(quorbel.scores('Anna\uD800'), quorbel.scores('Anna\uFFFD'));
    });

    test('every byte from 80 to FF as the last byte, as bytes and as a string', () => {
      const table = readFileSync(join(dirname(process.env.QUORBEL_NAMES), 'last_byte_answers.txt'),
                                 'latin1');
      let rows = 0;
      for (const line of table.split('\n')) {
        if (line === '' || line.startsWith('#')) continue;
        const [hex, ...numbers] = line.split(' ');
        const [oestrogen, testosteron, foldedOestrogen, foldedTestosteron] = numbers.map(Number);
        const name = Buffer.from(hex, 'hex');
        assert.deepEqual(quorbel.scores(name), {oestrogen, testosteron}, hex);
        assert.deepEqual(
            quorbel.scores(name, {fold: true}),
            {oestrogen: foldedOestrogen, testosteron: foldedTestosteron}, hex);
        const text = utf8String(name);
        if (text !== null) assert.deepEqual(quorbel.scores(text), {oestrogen, testosteron}, hex);
        rows++;
      }
      assert.equal(rows, 44 * 128);
    });

    test('Uint8Array views, Buffers and a Uint8Array of another realm', () => {
      const pool = Buffer.from('xxBj\u00F6rnxxKirstenxxAn\u00F1a');
      const bjoern = pool.subarray(2, 8);  // shares the pool's buffer, at an offset
      const kirsten = new Uint8Array(pool.buffer, pool.byteOffset + 10, 7);
      const foreign = vm.runInNewContext('new Uint8Array([0x4f, 0x74, 0x74, 0x6f])');
      const views = [bjoern, kirsten, foreign, new Uint8Array(0), Buffer.from([0xff, 0x61])];
      const answers = libraryAnswers(views);
      views.forEach((view, i) => {
        const {oestrogen, testosteron} = answers[i];
        assert.deepEqual(quorbel.scores(view), {oestrogen, testosteron}, `${[...view]}`);
      });
      assert.equal(quorbel.label(bjoern), quorbel.label('Bj\u00F6rn'));
    });

    test('fold: names trimmed of white space and in lower case, as the library folds them', () => {
      const fold = {fold: true};
      let changed = 0;
      foldCases.forEach((name, i) => {
        const {oestrogen, testosteron, position} = foldAnswers[i];
        const what = typeof name === 'string' ? unitsOf(name) : `${[...name]}`;
        assert.deepEqual(quorbel.scores(name, fold), {oestrogen, testosteron}, what);
        assert.equal(quorbel.label(name, undefined, fold), labelsByPosition[position], what);
        if (quorbel.label(name) !== quorbel.label(name, undefined, fold)) changed++;
      });
      assert.ok(changed > 100, `folding changed ${changed} answers`);
      const positions = foldAnswers.map(({position}) => 'abc'[position]);
      assert.deepEqual(quorbel.labels(foldCases, 'a,b,c', fold), positions);
      assert.deepEqual(
          quorbel.labels(new Set(foldCases), 'a,b,c', fold),
          [...new Map(foldCases.map((name, i) => [name, positions[i]])).values()]);
      assert.equal(quorbel.label(null, 'a,b,c', fold), null);
      assert.deepEqual(quorbel.scores('ANNA', {fold: false}), quorbel.scores('ANNA'));
      assert.deepEqual(quorbel.scores('ANNA', {}), quorbel.scores('ANNA'));
    });

    test('null and undefined give null', () => {
      for (const missing of [null, undefined]) {
        assert.equal(quorbel.scores(missing), null);
        assert.equal(quorbel.label(missing), null);
        assert.equal(quorbel.label(missing, 'a,b,c'), null);
      }
      assert.deepEqual(
          quorbel.labels(['Otto', null, undefined, , 'Kirsten']), ['m', null, null, null, 'w']);
      assert.deepEqual(quorbel.scores(''), {oestrogen: 0, testosteron: 0});
      assert.equal(quorbel.label(''), 'n');
    });
  });
}

describe('labels', () => {
  const {label, labels} = required;

  test('a label list is split as the command splits it', () => {
    const lists = [
      'male,female,device', 'x', 'a,b', 'a,b,c,d', '', ',', ',,,', 'a,,c',
      'm\u00E4nnlich,weiblich,unbekannt', '\u7537,\u5973,\u4E2D'
    ];
    const who = ['Otto', 'Kirsten', 'Alex'];
    for (const list of lists) {
      for (const name of who) {
        const run = spawnSync(command, ['-n', name, '-g', list], {encoding: 'utf8'});
        assert.equal(run.status, 0, run.stderr);
        const byCommand = run.stdout.split('\n')[0];
        assert.equal(label(name, list), byCommand, `${name} with "${list}"`);
      }
      assert.deepEqual(labels(who, list), who.map((name) => label(name, list)));
    }
  });

  test('an array of up to three labels is taken as it is, the defaults filling the rest', () => {
    assert.equal(label('Otto', []), 'm');
    assert.equal(label('Kirsten', ['male']), 'w');
    assert.equal(label('Otto', ['male,x']), 'male,x');
    assert.equal(label('Alex', ['male', 'female', 'device']), 'device');
    assert.deepEqual(labels(['Otto', 'Kirsten', 'Alex'], ['', 'F']), ['', 'F', 'n']);
    assert.equal(label('Otto', Object.freeze(['M'])), 'M');
  });

  test('one list after another, and a list that needs more memory than the module has', () => {
    for (let i = 0; i < 3; i++) {
      assert.equal(label('Otto', 'a,b,c'), 'a');
      assert.equal(label('Otto', 'x,y,z'), 'x');
      assert.equal(label('Kirsten', ['p', 'q']), 'q');
    }
    const long = `${'\u00E4'.repeat(300000)},${'b'.repeat(200000)},c,ignored`;
    assert.equal(label('Otto', long), '\u00E4'.repeat(300000));
    assert.equal(label('Kirsten', long), 'b'.repeat(200000));
    assert.equal(label('Alex', long), 'c');
    assert.deepEqual(required.scores(Buffer.from('Kirsten')), required.scores('Kirsten'));
  });

  test('names from any iterable', () => {
    function* generated() {
      yield 'Otto';
      yield Buffer.from('Kirsten');
      yield null;
    }
    const expectedLabels = ['m', 'w', null];
    assert.deepEqual(labels(generated()), expectedLabels);
    assert.deepEqual(labels(new Set(['Otto', 'Kirsten', null])), expectedLabels);
    assert.deepEqual(
        labels(new Map([[1, 'Otto'], [2, 'Kirsten'], [3, null]]).values()), expectedLabels);
    assert.deepEqual(labels([]), []);
  });
});

describe('errors', () => {
  const {scores, label, labels} = required;
  const wrongNames = [
    [42, 'number'], [true, 'boolean'], [{}, 'Object'], [[], 'Array'],
    [Object.create(null), 'object'], [Symbol('s'), 'symbol'], [10n, 'bigint'],
    [() => 'Otto', 'function'], [new Uint16Array(2), 'Uint16Array'],
    [new ArrayBuffer(2), 'ArrayBuffer'], [new String('Otto'), 'String'], [new Date(0), 'Date']
  ];

  test('a name that is neither a string nor a Uint8Array is a TypeError naming its type', () => {
    for (const [name, type] of wrongNames) {
      const message = `name must be a string or a Uint8Array, not ${type}`;
      assert.throws(() => scores(name), {name: 'TypeError', message});
      assert.throws(() => label(name), {name: 'TypeError', message});
      assert.throws(() => label(name, 'a,b,c'), {name: 'TypeError', message});
    }
  });

  test('in labels(), the error names the index too', () => {
    for (const [name, type] of wrongNames) {
      const message = `names[2] must be a string or a Uint8Array, not ${type}`;
      assert.throws(() => labels(['Otto', null, name, 'Anna']), {name: 'TypeError', message});
      assert.throws(() => labels(new Set(['Otto', null, name])), {name: 'TypeError', message});
    }
  });

  test('names that are not iterable, and a lone string, are TypeErrors', () => {
    for (const [names, type] of [
             [null, 'null'], [undefined, 'undefined'], [42, 'number'], ['Otto', 'string'],
             [{length: 1, 0: 'Otto'}, 'Object']]) {
      assert.throws(() => labels(names), {
        name: 'TypeError',
        message: `names must be an array or other iterable of names, not ${type}`,
      });
    }
  });

  test('options of the wrong kind', () => {
    for (const [options, message] of [
             [null, 'options must be an object, not null'],
             [5, 'options must be an object, not number'],
             ['fold', 'options must be an object, not string'],
             [{folding: true}, 'unknown option \'folding\''],
             [{fold: 'yes'}, 'options.fold must be a boolean, not string'],
             [{fold: 1}, 'options.fold must be a boolean, not number']]) {
      assert.throws(() => scores('Otto', options), {name: 'TypeError', message});
      assert.throws(() => label('Otto', 'a,b,c', options), {name: 'TypeError', message});
      assert.throws(() => labels(['Otto'], undefined, options), {name: 'TypeError', message});
    }
  });

  test('labels of the wrong kind', () => {
    for (const [list, type] of [
             [null, 'null'], [42, 'number'], [{}, 'Object'], [new Set(['a']), 'Set'],
             [Buffer.from('a,b'), 'Buffer']]) {
      const message = `labels must be a string or an array of up to three strings, not ${type}`;
      assert.throws(() => label('Otto', list), {name: 'TypeError', message});
      assert.throws(() => labels(['Otto'], list), {name: 'TypeError', message});
      assert.throws(() => label(null, list), {name: 'TypeError', message});
    }
    assert.throws(
        () => label('Otto', ['a', 'b', 'c', 'd']),
        {name: 'RangeError', message: 'labels takes at most three labels, not 4'});
    assert.throws(
        () => label('Otto', ['a', 7]),
        {name: 'TypeError', message: 'labels[1] must be a string, not number'});
    assert.throws(
        () => labels(['Otto'], [null]),
        {name: 'TypeError', message: 'labels[0] must be a string, not null'});
  });

  // An array whose elements or length change as they are read (a getter, a Proxy): what is
  // checked must be what is used, so each is read once.
  test('a label array is read once, element by element', () => {
    const changing = (...values) => {
      let reads = 0;
      return () => values[Math.min(reads++, values.length - 1)];
    };
    const withGetter = (at, get) => {
      const list = ['male', 'female'];
      Object.defineProperty(list, at, {get});
      return list;
    };
    assert.equal(label('Otto', withGetter(0, changing('M', 42))), 'M');
    assert.deepEqual(labels(['Kirsten'], withGetter(1, changing('W', {}))), ['W']);
    assert.throws(
        () => label('Otto', withGetter(0, changing(42, 'M'))),
        {name: 'TypeError', message: 'labels[0] must be a string, not number'});
    assert.throws(
        () => labels(['Otto'], withGetter(1, changing(null, 'W'))),
        {name: 'TypeError', message: 'labels[1] must be a string, not null'});
    // Every element and the length, counted through a Proxy.
    const reads = new Map();
    const counted = new Proxy(['a', 'b', 'c'], {
      get(target, key, receiver) {
        reads.set(key, (reads.get(key) ?? 0) + 1);
        return Reflect.get(target, key, receiver);
      },
    });
    assert.equal(label('Alex', counted), 'c');
    assert.deepEqual(Object.fromEntries(reads), {length: 1, 0: 1, 1: 1, 2: 1});
    // A length that grows once checked is not read again.
    let lengthReads = 0;
    const growing = new Proxy(['a', 'b'], {
      get(target, key, receiver) {
        if (key === 'length') return lengthReads++ === 0 ? 2 : 5;
        return Reflect.get(target, key, receiver);
      },
    });
    assert.equal(label('Alex', growing), 'n');
    assert.equal(lengthReads, 1);
  });
});
