#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "Velmora/ui/FileDialogs.h"

namespace velmora::test {

// File dialogs that a test answers: each request waits in `shown` until answer() closes the
// oldest one with a path, or with none as a cancel does.
class FakeFileDialogs final : public ui::FileDialogs {
public:
    struct Shown {
        bool save = false;
        QWindow* parent = nullptr;
        Request request;
        Done done;
    };

    void chooseFileToOpen(QWindow* parent, const Request& request, Done done) override {
        shown.push_back({false, parent, request, std::move(done)});
        ++opened;
    }
    void chooseFileToSave(QWindow* parent, const Request& request, Done done) override {
        shown.push_back({true, parent, request, std::move(done)});
        ++opened;
    }

    void answer(std::optional<QString> path) {
        Shown first = std::move(shown.front());
        shown.erase(shown.begin());
        first.done(std::move(path));
    }

    std::vector<Shown> shown;
    int opened = 0;
};

}  // namespace velmora::test
