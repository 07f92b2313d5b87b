"""An encoder of the usual small sentence-embedding size (6 layers, hidden 384, 12 heads) with
random weights, for benchmarks only: the same inputs and first output as the sample model."""
import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


class _Graph:
    def __init__(self, seed: int):
        self.rng = np.random.default_rng(seed)
        self.nodes, self.inits = [], []
        self.count = 0

    def name(self, base: str) -> str:
        self.count += 1
        return f"{base}_{self.count}"

    def weight(self, shape, scale=0.02, value=None) -> str:
        name = self.name("w")
        array = value if value is not None else self.rng.normal(0, scale, shape)
        self.inits.append(numpy_helper.from_array(np.asarray(array, dtype=np.float32), name))
        return name

    def ints(self, values) -> str:
        name = self.name("c")
        self.inits.append(numpy_helper.from_array(np.asarray(values, dtype=np.int64), name))
        return name

    def op(self, kind: str, inputs, **attrs) -> str:
        out = self.name(kind.lower())
        self.nodes.append(helper.make_node(kind, list(inputs), [out], **attrs))
        return out

    def dense(self, x: str, d_in: int, d_out: int) -> str:
        return self.op("Add", [self.op("MatMul", [x, self.weight((d_in, d_out))]), self.weight((d_out,), value=np.zeros(d_out))])

    def norm(self, x: str, hidden: int) -> str:
        return self.op("LayerNormalization", [x, self.weight((hidden,), value=np.ones(hidden)),
                                              self.weight((hidden,), value=np.zeros(hidden))], axis=-1, epsilon=1e-12)


def encoder_graph(vocab_size: int, hidden: int = 384, layers: int = 6, heads: int = 12, ffn: int = 1536,
                  max_positions: int = 512, seed: int = 384) -> onnx.ModelProto:
    g = _Graph(seed)
    dh = hidden // heads
    n = g.op("Gather", [g.op("Shape", ["input_ids"]), g.ints(1)], axis=0)
    positions = g.op("Unsqueeze", [g.op("Range", [g.ints(0), n, g.ints(1)]), g.ints([0])])
    x = g.op("Add", [g.op("Gather", [g.weight((vocab_size, hidden)), "input_ids"]),
                     g.op("Gather", [g.weight((max_positions, hidden)), positions])])
    x = g.op("Add", [x, g.op("Gather", [g.weight((2, hidden)), "token_type_ids"])])
    x = g.norm(x, hidden)
    mask = g.op("Cast", [g.op("Unsqueeze", ["attention_mask", g.ints([1, 2])])], to=TensorProto.FLOAT)
    bias = g.op("Mul", [g.op("Sub", [g.weight((), value=1.0), mask]), g.weight((), value=-10000.0)])
    split_heads = g.ints([1, -1, heads, dh])
    merge_heads = g.ints([1, -1, hidden])
    for _ in range(layers):
        q = g.op("Transpose", [g.op("Reshape", [g.dense(x, hidden, hidden), split_heads])], perm=[0, 2, 1, 3])
        k = g.op("Transpose", [g.op("Reshape", [g.dense(x, hidden, hidden), split_heads])], perm=[0, 2, 3, 1])
        v = g.op("Transpose", [g.op("Reshape", [g.dense(x, hidden, hidden), split_heads])], perm=[0, 2, 1, 3])
        scores = g.op("Add", [g.op("Mul", [g.op("MatMul", [q, k]), g.weight((), value=1 / np.sqrt(dh))]), bias])
        context = g.op("MatMul", [g.op("Softmax", [scores], axis=-1), v])
        context = g.op("Reshape", [g.op("Transpose", [context], perm=[0, 2, 1, 3]), merge_heads])
        x = g.norm(g.op("Add", [x, g.dense(context, hidden, hidden)]), hidden)
        h = g.dense(x, hidden, ffn)
        gelu = g.op("Mul", [g.op("Mul", [h, g.weight((), value=0.5)]),
                            g.op("Add", [g.op("Erf", [g.op("Mul", [h, g.weight((), value=1 / np.sqrt(2))])]),
                                         g.weight((), value=1.0)])])
        x = g.norm(g.op("Add", [x, g.dense(gelu, ffn, hidden)]), hidden)
    g.nodes.append(helper.make_node("Identity", [x], ["last_hidden_state"]))
    inputs = [helper.make_tensor_value_info(name, TensorProto.INT64, [1, "n"])
              for name in ("input_ids", "attention_mask", "token_type_ids")]
    outputs = [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, "n", hidden])]
    model = helper.make_model(helper.make_graph(g.nodes, "encoder", inputs, outputs, g.inits),
                              opset_imports=[helper.make_opsetid("", 17)], producer_name="sample_data")
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model
