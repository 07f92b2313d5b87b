// Builds small tokenizers from scripts/tokenizer_corpus.txt with the reference tokenizer
// library and writes, for each, its tokenizer.json and the reference encodings of a table of
// tricky texts. Usage: node scripts/tokenizer_goldens.mjs <out-dir>
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const tk = require(path.join(here, '..', 'node_modules', '@anush008', 'tokenizers'));

const out = path.resolve(process.argv[2] ?? 'tokenizer_goldens');
fs.mkdirSync(out, { recursive: true });
const corpusPath = path.join(here, 'tokenizer_corpus.txt');
const corpus = fs.readFileSync(corpusPath, 'utf8');

const longSentence = corpus.split('\n').slice(0, 12).join(' ');
const TEXTS = [
  ['law', 'Статья 12.8 УК РФ: управление транспортным средством в состоянии опьянения.'],
  ['yo', 'ёлка Ёж ЁЛКА щётка Пётр Семёнович'],
  ['accents', 'Café naïve résumé — ÀÉÎÕÜ Ångström'],
  ['decomposed', 'е\u0308лка и\u0306од e\u0301 A\u030A'],
  ['hyphens', 'северо-западный 1-й кто-то — – ‐ -- -5'],
  ['quotes', '«кавычки» „лапки“ "прямые" \'одинарные\' ‹›'],
  ['digits', '123456 12,5% 1/2 №15 2024-01-01 ½ ² ٣ 10 000 000'],
  ['latin', 'Police Department LSPD, ID: AB-1234, e-mail: test@example.com https://x.org/a?b=c'],
  ['emoji', 'Штраф 💸 🚓 👮‍♂️ 🇷🇺 👍🏽 🥲 🫠'],
  ['long_words', 'превысокомногорассмотрительствующий '.repeat(3) + 'а'.repeat(130) + ' ' + 'Zz'.repeat(60)],
  ['empty', ''],
  ['whitespace', '   \t\n  \u00a0 '],
  ['past_max', longSentence],
  ['controls', 'a\u0000b\u0007c\u200Bd\uFEFFe\u00ADf\r\ng\u0085h\uFFFDi\uE000j'],
  ['cjk', '中文 日本語 한국어 测试𠀀 ｶﾀｶﾅ'],
  ['mixed_case', 'ПрИвЕт МиР ТеСт iPhone McDonald\'s XML-RPC'],
  ['specials', '[CLS] текст [MASK] конец [SEP] <s> <mask> </s>'],
  ['greek_turkish', 'ΟΔΟΣ Σίσυφος İstanbul STRAẞE straße'],
  ['spaces', 'a    b\t\tc  \u2009d\u200De\u3000f'],
  ['fullwidth', 'ＡＢＣ１２３ ﬁﬂ ㎏ ℃ Ⅻ ① ™'],
  ['punct_runs', 'Что?! Нет... Да!!! (см. п. 3) [ред.] {x} §5 ±2'],
  ['added_words', 'ст. 12 УК РФ и ст.12 УКРФ, а также КоАП: ст.  5'],
  ['byte_pieces', '<0x41> <unk> \u0001 ☃ ꙮ'],
];

const SINGLE_TRUNC = [
  { name: 'right16', max_length: 16 },
  { name: 'left16', max_length: 16, direction: 'Left' },
  { name: 'stride', max_length: 12, stride: 3 },
  { name: 'only_first', max_length: 10, strategy: 'OnlyFirst' },
  { name: 'only_second', max_length: 10, strategy: 'OnlySecond' },
  { name: 'tiny', max_length: 3 },
];

async function encodeCases(tok, cases) {
  const outCases = [];
  for (const c of cases) {
    if (c.truncation) {
      const { max_length, ...options } = c.truncation;
      const o = {};
      if (options.stride !== undefined) o.stride = options.stride;
      if (options.strategy !== undefined) o.strategy = options.strategy;
      if (options.direction !== undefined) o.direction = options.direction.toLowerCase();
      tok.setTruncation(max_length, o);
    } else {
      tok.disableTruncation();
    }
    tok.disablePadding();
    const record = { name: c.name, text: c.text, add_special_tokens: c.add_special_tokens, truncation: c.truncation ?? null };
    try {
      const e = await tok.encode(c.text, null, { addSpecialTokens: c.add_special_tokens });
      record.ids = e.getIds();
      record.type_ids = e.getTypeIds();
      record.attention_mask = e.getAttentionMask();
    } catch (err) {
      record.error = String(err);
    }
    outCases.push(record);
  }
  return outCases;
}

// Every text with and without special tokens, and a few texts under each truncation.
function standardCases() {
  const cases = [];
  for (const [name, text] of TEXTS) {
    cases.push({ name: `${name}/special`, text, add_special_tokens: true });
    cases.push({ name: `${name}/plain`, text, add_special_tokens: false });
  }
  for (const t of SINGLE_TRUNC) {
    for (const [name, text] of TEXTS.filter(([n]) => ['law', 'past_max', 'empty', 'specials'].includes(n))) {
      const { name: tname, ...truncation } = t;
      cases.push({ name: `${name}/${tname}`, text, add_special_tokens: true, truncation });
      cases.push({ name: `${name}/${tname}/plain`, text, add_special_tokens: false, truncation });
    }
  }
  return cases;
}

// The file is the library's own save of `tok`, or `jsonText` as given.
async function writeGolden(name, tok, jsonText = null) {
  const dir = path.join(out, name);
  fs.mkdirSync(dir, { recursive: true });
  tok.disableTruncation();
  tok.disablePadding();
  if (jsonText) fs.writeFileSync(path.join(dir, 'tokenizer.json'), jsonText);
  else tok.save(path.join(dir, 'tokenizer.json'), true);
  // Encode with the saved file itself, as the program reads it.
  const saved = tk.Tokenizer.fromFile(path.join(dir, 'tokenizer.json'));
  const cases = await encodeCases(saved, standardCases());
  fs.writeFileSync(path.join(dir, 'cases.json'), JSON.stringify({ cases }, null, 1));
}

// Reference encodings of a tokenizer.json text as it is, with its own truncation and padding.
async function writeFileSettingsGolden(name, jsonText) {
  const dir = path.join(out, name);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'tokenizer.json'), jsonText);
  const tok = tk.Tokenizer.fromString(jsonText);
  const cases = [];
  for (const [tname, text] of TEXTS.filter(([n]) => ['law', 'past_max', 'empty'].includes(n))) {
    const e = await tok.encode(text, null, { addSpecialTokens: true });
    cases.push({ name: `${tname}/file_settings`, text, add_special_tokens: true, file_settings: true,
      ids: e.getIds(), type_ids: e.getTypeIds(), attention_mask: e.getAttentionMask() });
  }
  cases.push(...await encodeCases(tok, standardCases().filter((c) => c.name.startsWith('law/'))));
  fs.writeFileSync(path.join(dir, 'cases.json'), JSON.stringify({ cases }, null, 1));
}

const SPECIALS_BERT = ['[PAD]', '[UNK]', '[CLS]', '[SEP]', '[MASK]'];

// Trains a model with the library's default trainer, then rebuilds the file with special
// tokens placed first in the vocabulary.
function trainJson(model, normalizer, preTokenizer) {
  const tok = new tk.Tokenizer(model);
  if (normalizer) tok.setNormalizer(normalizer);
  if (preTokenizer) tok.setPreTokenizer(preTokenizer);
  tok.train([corpusPath]);
  const tmp = path.join(out, `.trained-${process.pid}.json`);
  tok.save(tmp, false);
  const json = JSON.parse(fs.readFileSync(tmp, 'utf8'));
  fs.rmSync(tmp);
  return json;
}

function prependVocab(vocab, specials) {
  const entries = Object.entries(vocab).sort((a, b) => a[1] - b[1]).map(([t]) => t).filter((t) => !specials.includes(t));
  const result = {};
  [...specials, ...entries].forEach((t, i) => { result[t] = i; });
  return result;
}

function addedToken(id, content, special, extra = {}) {
  return { id, content, single_word: false, lstrip: false, rstrip: false, normalized: !special, special, ...extra };
}

function wordPieceJson() {
  const trained = trainJson(tk.WordPiece.empty(), tk.bertNormalizer(), tk.bertPreTokenizer());
  const vocab = prependVocab(trained.model.vocab, SPECIALS_BERT);
  return {
    version: '1.0',
    truncation: null,
    padding: null,
    added_tokens: SPECIALS_BERT.map((t, i) => addedToken(i, t, true)),
    normalizer: { type: 'BertNormalizer', clean_text: true, handle_chinese_chars: true, strip_accents: null, lowercase: true },
    pre_tokenizer: { type: 'BertPreTokenizer' },
    post_processor: { type: 'BertProcessing', sep: ['[SEP]', vocab['[SEP]']], cls: ['[CLS]', vocab['[CLS]']] },
    decoder: { type: 'WordPiece', prefix: '##', cleanup: true },
    model: { type: 'WordPiece', unk_token: '[UNK]', continuing_subword_prefix: '##', max_input_chars_per_word: 100, vocab },
  };
}

async function wordPieceGoldens() {
  const base = wordPieceJson();
  await writeGolden('wordpiece_bert', tk.Tokenizer.fromString(JSON.stringify(base)));

  // Cased, accents kept, template with type ids, added words with their flags, short words.
  const cased = structuredClone(base);
  cased.normalizer = { type: 'BertNormalizer', clean_text: false, handle_chinese_chars: false, strip_accents: false, lowercase: false };
  cased.model.max_input_chars_per_word = 12;
  const n = Object.keys(cased.model.vocab).length;
  cased.added_tokens.push(
    addedToken(n, 'УК РФ', false, { single_word: true }),
    addedToken(n + 1, 'ст.', false, { rstrip: true }),
    addedToken(n + 2, 'КоАП', false, { lstrip: true, normalized: false }),
    addedToken(cased.model.vocab['статья'], 'статья', false),
  );
  cased.post_processor = {
    type: 'TemplateProcessing',
    single: [{ SpecialToken: { id: '[CLS]', type_id: 0 } }, { Sequence: { id: 'A', type_id: 1 } }, { SpecialToken: { id: '[SEP]', type_id: 2 } }],
    pair: [{ Sequence: { id: 'A', type_id: 0 } }, { Sequence: { id: 'B', type_id: 1 } }],
    special_tokens: {
      '[CLS]': { id: '[CLS]', ids: [cased.model.vocab['[CLS]']], tokens: ['[CLS]'] },
      '[SEP]': { id: '[SEP]', ids: [cased.model.vocab['[SEP]']], tokens: ['[SEP]'] },
    },
  };
  await writeGolden('wordpiece_cased_template', tk.Tokenizer.fromString(JSON.stringify(cased)));

  // The file's own truncation and padding.
  const withSettings = structuredClone(base);
  withSettings.truncation = { direction: 'Right', max_length: 8, strategy: 'LongestFirst', stride: 0 };
  withSettings.padding = { strategy: { Fixed: 24 }, direction: 'Right', pad_to_multiple_of: null, pad_id: 0, pad_type_id: 0, pad_token: '[PAD]' };
  await writeFileSettingsGolden('wordpiece_file_settings', JSON.stringify(withSettings));
}

// Minimal protobuf reading of a SentencePiece .model: the pieces and the normalizer's charsmap.
function readSpmModel(bytes) {
  let pos = 0;
  const varint = (buf, p) => {
    let v = 0n, shift = 0n;
    for (;;) { const b = buf[p.i++]; v |= BigInt(b & 0x7f) << shift; if (!(b & 0x80)) return v; shift += 7n; }
  };
  const fields = (buf) => {
    const p = { i: 0 }; const outFields = [];
    while (p.i < buf.length) {
      const key = Number(varint(buf, p)); const no = key >> 3, wire = key & 7;
      if (wire === 0) outFields.push([no, varint(buf, p)]);
      else if (wire === 1) { outFields.push([no, buf.subarray(p.i, p.i + 8)]); p.i += 8; }
      else if (wire === 5) { outFields.push([no, buf.subarray(p.i, p.i + 4)]); p.i += 4; }
      else if (wire === 2) { const len = Number(varint(buf, p)); outFields.push([no, buf.subarray(p.i, p.i + len)]); p.i += len; }
      else throw new Error(`wire type ${wire}`);
    }
    return outFields;
  };
  void pos;
  const pieces = []; let charsmap = Buffer.alloc(0);
  for (const [no, value] of fields(bytes)) {
    if (no === 1) {
      const piece = { piece: '', score: 0, type: 1 };
      for (const [fno, fv] of fields(value)) {
        if (fno === 1) piece.piece = Buffer.from(fv).toString('utf8');
        else if (fno === 2) piece.score = Buffer.from(fv).readFloatLE(0);
        else if (fno === 3) piece.type = Number(fv);
      }
      pieces.push(piece);
    } else if (no === 3) {
      for (const [fno, fv] of fields(value)) if (fno === 2) charsmap = Buffer.from(fv);
    }
  }
  return { pieces, charsmap };
}

function trainSpm(name, extraArgs) {
  const prefix = path.join(out, `.spm-${name}`);
  execFileSync('spm_train', [`--input=${corpusPath}`, `--model_prefix=${prefix}`, '--vocab_size=700', '--model_type=unigram',
    '--normalization_rule_name=nmt_nfkc', '--character_coverage=1.0', '--minloglevel=2', ...extraArgs], { stdio: 'ignore' });
  const model = readSpmModel(fs.readFileSync(`${prefix}.model`));
  fs.rmSync(`${prefix}.model`); fs.rmSync(`${prefix}.vocab`);
  return model;
}

function spmTokenizerJson(model, { normalizer, preTokenizer, postProcessor, byteFallback }) {
  const unkId = model.pieces.findIndex((p) => p.type === 2);
  const added = [];
  model.pieces.forEach((p, i) => { if (p.type === 2 || p.type === 3) added.push(addedToken(i, p.piece, true)); });
  return {
    version: '1.0', truncation: null, padding: null, added_tokens: added,
    normalizer, pre_tokenizer: preTokenizer, post_processor: postProcessor,
    decoder: { type: 'Metaspace', replacement: '▁', prepend_scheme: 'always', split: true },
    model: { type: 'Unigram', unk_id: unkId, vocab: model.pieces.map((p) => [p.piece, p.score]), byte_fallback: byteFallback },
  };
}

async function unigramGoldens() {
  const plain = trainSpm('plain', []);
  const precompiled = { type: 'Precompiled', precompiled_charsmap: plain.charsmap.toString('base64') };
  const ids = (m, t) => m.pieces.findIndex((p) => p.piece === t);
  const xlmr = spmTokenizerJson(plain, {
    normalizer: { type: 'Sequence', normalizers: [precompiled, { type: 'Replace', pattern: { Regex: ' {2,}' }, content: ' ' }] },
    preTokenizer: { type: 'Metaspace', replacement: '▁', prepend_scheme: 'always', split: true },
    postProcessor: { type: 'RobertaProcessing', sep: ['</s>', ids(plain, '</s>')], cls: ['<s>', ids(plain, '<s>')], trim_offsets: true, add_prefix_space: true },
    byteFallback: false,
  });
  xlmr.added_tokens.push(addedToken(plain.pieces.length, '<mask>', true, { lstrip: true }));
  await writeGolden('unigram_precompiled', tk.Tokenizer.fromString(JSON.stringify(xlmr)));

  const bytes = trainSpm('bytes', ['--byte_fallback=true']);
  const e5 = spmTokenizerJson(bytes, {
    normalizer: { type: 'Sequence', normalizers: [{ type: 'NFKC' }, { type: 'Lowercase' }, { type: 'Strip', strip_left: true, strip_right: true },
      { type: 'Replace', pattern: { String: 'ё' }, content: 'е' }] },
    preTokenizer: { type: 'Sequence', pretokenizers: [
      { type: 'Split', pattern: { Regex: '\\p{N}+' }, behavior: 'Isolated', invert: false },
      { type: 'WhitespaceSplit' },
      { type: 'Metaspace', replacement: '▁', prepend_scheme: 'first', split: false }] },
    postProcessor: { type: 'TemplateProcessing', single: [{ Sequence: { id: 'A', type_id: 0 } }, { SpecialToken: { id: '</s>', type_id: 0 } }],
      pair: [], special_tokens: { '</s>': { id: '</s>', ids: [ids(bytes, '</s>')], tokens: ['</s>'] } } },
    byteFallback: true,
  });
  await writeGolden('unigram_byte_fallback', tk.Tokenizer.fromString(JSON.stringify(e5)));

  // Precompiled map alone, with the pre-tokenizer splitting where the map put spaces.
  const nfd = spmTokenizerJson(plain, {
    normalizer: precompiled,
    preTokenizer: { type: 'Sequence', pretokenizers: [{ type: 'Punctuation', behavior: 'Isolated' }, { type: 'Metaspace', replacement: '▁', prepend_scheme: 'first', split: true }] },
    postProcessor: null, byteFallback: false,
  });
  await writeGolden('unigram_metaspace_first', tk.Tokenizer.fromString(JSON.stringify(nfd)));
}

async function bpeGoldens() {
  const trained = trainJson(tk.BPE.empty(), tk.nfcNormalizer(), tk.byteLevelPreTokenizer(true, true));
  const specials = ['<s>', '</s>', '<pad>', '<unk>'];
  const vocab = prependVocab(trained.model.vocab, specials);
  const json = {
    version: '1.0', truncation: null, padding: null,
    added_tokens: specials.map((t, i) => addedToken(i, t, true)),
    normalizer: { type: 'NFC' },
    pre_tokenizer: { type: 'ByteLevel', add_prefix_space: true, trim_offsets: true, use_regex: true },
    post_processor: { type: 'Sequence', processors: [
      { type: 'ByteLevel', add_prefix_space: true, trim_offsets: true, use_regex: true },
      { type: 'TemplateProcessing', single: [{ SpecialToken: { id: '<s>', type_id: 0 } }, { Sequence: { id: 'A', type_id: 0 } }, { SpecialToken: { id: '</s>', type_id: 0 } }],
        pair: [], special_tokens: { '<s>': { id: '<s>', ids: [0], tokens: ['<s>'] }, '</s>': { id: '</s>', ids: [1], tokens: ['</s>'] } } }] },
    decoder: { type: 'ByteLevel', add_prefix_space: true, trim_offsets: true, use_regex: true },
    model: { type: 'BPE', dropout: null, unk_token: null, continuing_subword_prefix: null, end_of_word_suffix: null,
      fuse_unk: false, byte_fallback: false, ignore_merges: false, vocab, merges: trained.model.merges },
  };
  await writeGolden('bpe_byte_level', tk.Tokenizer.fromString(JSON.stringify(json)));

  // Merges in the old "a b" text form, characters unknown to the vocabulary fused into <unk>.
  const legacy = structuredClone(json);
  legacy.model.merges = trained.model.merges.map((m) => (Array.isArray(m) ? m.join(' ') : m));
  legacy.pre_tokenizer = { type: 'Whitespace' };
  legacy.normalizer = null;
  legacy.model.unk_token = '<unk>';
  legacy.model.fuse_unk = true;
  await writeGolden('bpe_legacy_merges', tk.Tokenizer.fromString(JSON.stringify(legacy)), JSON.stringify(legacy));
}

const families = { wordpiece: wordPieceGoldens, unigram: unigramGoldens, bpe: bpeGoldens };
for (const [name, run] of Object.entries(families)) {
  await run();
  process.stdout.write(`goldens: ${name}\n`);
}
fs.writeFileSync(path.join(out, 'stamp'), 'ok\n');
