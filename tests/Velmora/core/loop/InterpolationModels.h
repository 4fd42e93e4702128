#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

extern char** environ;

namespace velmora::test {

// Helper programs for the tray program's media tests, run without a shell: tiny interpolation
// models in ONNX, built at test time with the "onnx" Python module, so that
// loading a model, its input and output checks and the fallback all run for real.
//
// Every model takes "image0", "image1" (1 × 4 × height × width) and "time" (1 × 1 × 1 × 1) and
// works for the one frame size it was made for:
//   Blend         "interpolated" = image0 + (image1 − image0) × time, the frame size
//   HalfSize      the blend, averaged down to half the width and height
//   ThreeChannels the blend without its fourth channel
enum class InterpolationModel { Blend, HalfSize, ThreeChannels };

namespace detail {

inline constexpr const char* kModelScript = R"(
import sys, onnx
from onnx import helper, TensorProto as T
out, kind, W, H = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
image = lambda name: helper.make_tensor_value_info(name, T.FLOAT, [1, 4, H, W])
time = helper.make_tensor_value_info("time", T.FLOAT, [1, 1, 1, 1])
inits = [helper.make_tensor("scales", T.FLOAT, [4], [1.0, 1.0, float(H), float(W)]),
         helper.make_tensor("roi", T.FLOAT, [0], [])]
blend = "interpolated" if kind == "blend" else "blend"
nodes = [helper.make_node("Concat", ["time"] * 4, ["t4"], axis=1),
         helper.make_node("Resize", ["t4", "roi", "scales"], ["tplane"], mode="nearest"),
         helper.make_node("Sub", ["image1", "image0"], ["d"]),
         helper.make_node("Mul", ["d", "tplane"], ["dt"]),
         helper.make_node("Add", ["image0", "dt"], [blend])]
shape = [1, 4, H, W]
if kind == "half":
    nodes.append(helper.make_node("AveragePool", ["blend"], ["interpolated"],
                                  kernel_shape=[2, 2], strides=[2, 2]))
    shape = [1, 4, H // 2, W // 2]
if kind == "three":
    inits += [helper.make_tensor("starts", T.INT64, [1], [0]),
              helper.make_tensor("ends", T.INT64, [1], [3]),
              helper.make_tensor("axes", T.INT64, [1], [1])]
    nodes.append(helper.make_node("Slice", ["blend", "starts", "ends", "axes"], ["interpolated"]))
    shape = [1, 3, H, W]
graph = helper.make_graph(nodes, "interpolator", [image("image0"), image("image1"), time],
                          [helper.make_tensor_value_info("interpolated", T.FLOAT, shape)], inits)
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
model.ir_version = 7
onnx.checker.check_model(model)
onnx.save(model, out)
)";

}  // namespace detail

// Runs argv without a shell; true when it exits with status 0.
inline bool runQuietly(std::vector<std::string> argv) {
    std::vector<char*> raw;
    for (auto& arg : argv) {
        raw.push_back(arg.data());
    }
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A Python interpreter that has the "onnx" module (Debian's python3-onnx); none without one.
inline std::optional<std::string> pythonWithOnnx() {
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
        if (runQuietly({candidate, "-c", "import onnx"})) {
            return std::string(candidate);
        }
    }
    return std::nullopt;
}

// Writes the model to path; false when it could not be built.
inline bool writeInterpolationModel(const std::string& python, const std::filesystem::path& path,
                                    InterpolationModel model, int width, int height) {
    const std::filesystem::path script = sandbox() / "make_interpolation_model.py";
    {
        std::ofstream out(script);
        out << detail::kModelScript;
        if (!out) {
            return false;
        }
    }
    const char* kind = model == InterpolationModel::Blend      ? "blend"
                       : model == InterpolationModel::HalfSize ? "half"
                                                               : "three";
    std::filesystem::create_directories(path.parent_path());
    return runQuietly({python, script.string(), path.string(), kind, std::to_string(width),
                       std::to_string(height)});
}

// Skips the test when no interpreter can build models, unless CI requires every facility.
#define VELMORA_REQUIRE_ONNX_PYTHON(python)                                        \
    const std::optional<std::string> python = ::velmora::test::pythonWithOnnx();   \
    if (!python) {                                                                 \
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") { \
            FAIL() << "python3 with the onnx module is missing";                   \
        }                                                                          \
        GTEST_SKIP() << "python3 with the onnx module is missing";                 \
    }

}  // namespace velmora::test
