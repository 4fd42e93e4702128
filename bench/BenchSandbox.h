#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace velmora::bench {

// Runs the benchmarks of this program in private XDG folders under /tmp (so the App Group
// container and the clip store are the bench's own), after `prepare` wrote what they need;
// removes the folders afterwards. Returns the program's exit status.
inline int runInSandbox(int argc, char** argv, const std::string& name,
                        const std::function<bool()>& prepare) {
    namespace fs = std::filesystem;
    std::string pattern = "/tmp/velmora-" + name + "-XXXXXX";
    const char* root = ::mkdtemp(pattern.data());
    if (root == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("HOME", root, 1);
    ::setenv("XDG_DATA_HOME", (fs::path(root) / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (fs::path(root) / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (fs::path(root) / "cache").c_str(), 1);

    int status = 0;
    if (!prepare()) {
        std::fprintf(stderr, "could not prepare the bench's files\n");
        status = 1;
    } else {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            status = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
}

}  // namespace velmora::bench
