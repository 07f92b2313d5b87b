#!/usr/bin/env python3
"""Writes small law data folders whose model directory is broken in one way each, for tests:
<out>/<variant>/model/..."""
import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from sample_data import model  # noqa: E402

HIDDEN = 16


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("out", type=pathlib.Path)
    out = parser.parse_args().out
    model.write(out / "good", HIDDEN)
    model.write(out / "no_type_ids", HIDDEN, with_type_ids=False)
    model.write(out / "only_ids", HIDDEN, only_ids=True)
    model.write(out / "int_output", HIDDEN, int_output=True)
    model.write(out / "zero_states", HIDDEN, zero=True)
    model.write(out / "no_config", HIDDEN, config=False)
    model.write(out / "config_array", HIDDEN, config=[1, 2])
    # A tokenizer that pads and truncates by itself, with a short limit in the config.
    vocab = model.vocabulary(model.corpus_texts())
    padded = model.tokenizer_json(vocab)
    padded["truncation"] = {"direction": "Left", "max_length": 3, "strategy": "LongestFirst", "stride": 0}
    padded["padding"] = {"strategy": {"Fixed": 64}, "direction": "Right", "pad_to_multiple_of": None,
                         "pad_id": 0, "pad_type_id": 0, "pad_token": "[PAD]"}
    model.write(out / "short_limit", HIDDEN, tokenizer=padded, config={"model_max_length": 512, "max_length": 5})
    model.write(out / "broken_onnx", HIDDEN)
    (out / "broken_onnx" / "model" / "model_optimized.onnx").write_bytes(b"not a model")
    model.write(out / "no_onnx", HIDDEN)
    (out / "no_onnx" / "model" / "model_optimized.onnx").unlink()
    model.write(out / "bad_tokenizer", HIDDEN, tokenizer={"model": {"type": "Unknown"}})


if __name__ == "__main__":
    main()
