#pragma once

#include <stdexcept>

namespace velmora {

// Thrown by the storage operations (the shared state file's write, the clip store's save) when a
// record cannot be encoded or its file cannot be written. The message says which and why.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace velmora
