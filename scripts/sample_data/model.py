"""The sentence-embedding model directory: tokenizer.json (WordPiece), tokenizer_config.json and
model_optimized.onnx, a small graph with the real interface, plus broken variants for tests."""
import json
import pathlib
import re

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

from . import corpus, meta

SPECIALS = ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"]
_WORD = re.compile(r"\w+|[^\w\s]")


def corpus_texts() -> list:
    texts = []
    for server in corpus.SERVERS:
        for code in corpus.codes_of(server):
            texts.append(code.law)
            for art in code.articles:
                texts += [art.title, art.text, *art.phrases, art.article]
        for key, record in corpus.dossiers_of(server).items():
            texts += [key, record["forma_viny_full"], record["opasnost"], *record["sections"].values()]
        for topic in corpus.topics_of(server):
            texts += [topic.name, topic.text]
    for rule in corpus.rules_of(corpus.RULES_KEY):
        texts += [rule.code, rule.text, rule.punish, *rule.phrases]
    config = meta.search_config()
    texts += config["noise"] + config["filler"] + list(config["numwords"]) + config["dotwords"]
    texts += [word for words in config["slang"].values() for word in words] + list(config["slang"])
    texts += [form for line in meta.lemma_lines() for form in line.split("\t")]
    texts += ["Досье", "Правило", "Статья", "Справка", "какое", "наказание", "за", "сколько"]
    return texts


def vocabulary(texts: list) -> list:
    words, chars = set(), set()
    for text in texts:
        for piece in _WORD.findall(text.lower()):
            words.add(piece)
            chars.update(piece)
    chars.update("абвгдеёжзийклмнопрстуфхцчшщъыьэюяabcdefghijklmnopqrstuvwxyz0123456789")
    vocab = list(SPECIALS)
    punctuation = set(".,!?()«»\"-:;—/|#$№%+")
    vocab += sorted(chars | punctuation)
    vocab += sorted("##" + c for c in chars)
    words.update(["ст", "ч", "п"])
    vocab += sorted(w for w in words if len(w) > 1)
    return vocab


def tokenizer_json(vocab: list) -> dict:
    ids = {token: i for i, token in enumerate(vocab)}
    special = {t: {"id": t, "ids": [ids[t]], "tokens": [t]} for t in ("[CLS]", "[SEP]")}
    return {
        "version": "1.0",
        "truncation": None,
        "padding": None,
        "added_tokens": [{"id": ids[t], "content": t, "single_word": False, "lstrip": False, "rstrip": False,
                          "normalized": False, "special": True} for t in SPECIALS],
        "normalizer": {"type": "BertNormalizer", "clean_text": True, "handle_chinese_chars": True,
                       "strip_accents": False, "lowercase": True},
        "pre_tokenizer": {"type": "BertPreTokenizer"},
        "post_processor": {
            "type": "TemplateProcessing",
            "single": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}},
                       {"SpecialToken": {"id": "[SEP]", "type_id": 0}}],
            "pair": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}},
                     {"SpecialToken": {"id": "[SEP]", "type_id": 0}}, {"Sequence": {"id": "B", "type_id": 1}},
                     {"SpecialToken": {"id": "[SEP]", "type_id": 1}}],
            "special_tokens": special,
        },
        "decoder": {"type": "WordPiece", "prefix": "##", "cleanup": True},
        "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##",
                  "max_input_chars_per_word": 100, "vocab": ids},
    }


def _tensor(name: str, array: np.ndarray):
    return numpy_helper.from_array(array.astype(np.float32), name)


def embedding_graph(vocab_size: int, hidden: int, seed: int = 15, with_type_ids: bool = True,
                    only_ids: bool = False, int_output: bool = False, zero: bool = False) -> onnx.ModelProto:
    """Token and type embeddings, one dense layer with tanh, masked: [1, n, H] hidden states."""
    rng = np.random.default_rng(seed)
    inits = [_tensor("word_emb", rng.normal(0, 1, (vocab_size, hidden))),
             _tensor("dense_w", np.zeros((hidden, hidden)) if zero else rng.normal(0, 1 / np.sqrt(hidden), (hidden, hidden))),
             numpy_helper.from_array(np.array([2], dtype=np.int64), "axis_h")]
    inputs = [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"])]
    nodes = [helper.make_node("Gather", ["word_emb", "input_ids"], ["emb"])]
    x = "emb"
    if not only_ids:
        inputs.append(helper.make_tensor_value_info("attention_mask", TensorProto.INT64, [1, "n"]))
    if with_type_ids and not only_ids:
        inputs.append(helper.make_tensor_value_info("token_type_ids", TensorProto.INT64, [1, "n"]))
        inits.append(_tensor("type_emb", rng.normal(0, 0.1, (2, hidden))))
        nodes += [helper.make_node("Gather", ["type_emb", "token_type_ids"], ["type_vec"]),
                  helper.make_node("Add", ["emb", "type_vec"], ["emb_sum"])]
        x = "emb_sum"
    nodes += [helper.make_node("MatMul", [x, "dense_w"], ["dense"]),
              helper.make_node("Tanh", ["dense"], ["act"])]
    last = "act"
    if not only_ids:
        nodes += [helper.make_node("Unsqueeze", ["attention_mask", "axis_h"], ["mask3"]),
                  helper.make_node("Cast", ["mask3"], ["maskf"], to=TensorProto.FLOAT),
                  helper.make_node("Mul", ["act", "maskf"], ["masked"])]
        last = "masked"
    out_type = TensorProto.FLOAT
    if int_output:
        nodes.append(helper.make_node("Cast", [last], ["as_int"], to=TensorProto.INT64))
        last, out_type = "as_int", TensorProto.INT64
    nodes.append(helper.make_node("Identity", [last], ["last_hidden_state"]))
    outputs = [helper.make_tensor_value_info("last_hidden_state", out_type, [1, "n", hidden])]
    graph = helper.make_graph(nodes, "sentence_embedding", inputs, outputs, inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="sample_data")
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def tokenizer_config(max_length: int = 128) -> dict:
    return {"model_max_length": max_length, "do_lower_case": True, "tokenizer_class": "BertTokenizer",
            "cls_token": "[CLS]", "sep_token": "[SEP]", "unk_token": "[UNK]", "pad_token": "[PAD]"}


def write(out: pathlib.Path, hidden: int, tokenizer: dict = None, config=None, **graph) -> int:
    """Writes out/model; `tokenizer` and `config` replace the sample's files, `graph` the
    options of the graph. Returns the vocabulary size."""
    folder = out / "model"
    folder.mkdir(parents=True, exist_ok=True)
    vocab = vocabulary(corpus_texts())
    (folder / "tokenizer.json").write_text(json.dumps(tokenizer or tokenizer_json(vocab), ensure_ascii=False) + "\n",
                                           encoding="utf-8")
    config = tokenizer_config() if config is None else config
    if config is not False:
        (folder / "tokenizer_config.json").write_text(json.dumps(config, indent=1) + "\n")
    onnx.save(embedding_graph(len(vocab), hidden, **graph), str(folder / "model_optimized.onnx"))
    return len(vocab)
