#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/Files.h"

namespace velmora::platform {

// A user-defaults domain: one JSON object file, $XDG_CONFIG_HOME/velmora/<domain>.json.
//
// Every read sees the file as it is now (nothing is cached). Every write is a read-modify-write
// under an exclusive flock on the sibling "<domain>.json.lock", finished by an atomic rename, so
// two processes writing different keys never lose each other's value and a reader never sees a
// partial file. A file that is missing or not a JSON object reads as empty, and so does one that
// is no store of ours: not a regular file (it is opened without blocking, so a FIFO never stalls
// a reader), larger than 8 MiB or nested deeper than 256 levels. Reading costs time linear in the
// file's size.
//
// Values keep their JSON type. The typed readings follow the usual user-defaults rules:
//  - boolValue: true/false as stored; a number is true when non-zero; a string is true when, after
//    leading white space and an optional sign and zeros, it starts with Y, y, T, t or a digit 1-9;
//    anything else (or nothing stored) is false.
//  - doubleValue / integerValue: a number as stored (integerValue truncates toward zero); a Boolean
//    is 1 or 0; a string is parsed from its leading number ("2.5x" is 2.5, "abc" is 0); anything
//    else is 0. A non-finite result reads as 0.
//  - stringValue: a string as stored; a number gives its decimal text; anything else is none.
//
// Any thread; several processes.
class Defaults {
public:
    explicit Defaults(std::filesystem::path file);

    // Opens the domain's store, creating $XDG_CONFIG_HOME/velmora/ (mode 0700) when needed.
    // Returns null ("suite absent") when the folder cannot be made or is not a folder, or the
    // domain name is not one safe file-name component.
    static std::shared_ptr<Defaults> open(std::string_view domain);

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }

    // Called with one line naming the file when a read refuses it (see above; a missing or
    // malformed file is no news), on the reading thread; called again only once the reason
    // changed. The store itself never logs: its owner decides where such a line goes.
    void onUnreadable(std::function<void(const std::string&)> report);

    [[nodiscard]] bool contains(std::string_view key) const;
    [[nodiscard]] std::optional<nlohmann::json> object(std::string_view key) const;
    [[nodiscard]] bool boolValue(std::string_view key) const;
    [[nodiscard]] double doubleValue(std::string_view key) const;
    [[nodiscard]] std::int64_t integerValue(std::string_view key) const;
    [[nodiscard]] std::optional<std::string> stringValue(std::string_view key) const;

    // A null value removes the key. A non-finite number is stored as 0.
    // Returns false when the file could not be written (the store keeps its previous content).
    bool set(std::string_view key, const nlohmann::json& value);
    bool remove(std::string_view key);
    // Removes the whole domain (file and lock file).
    bool removeAll();

    // The snapshot of every key, as stored: one read of the file. A reader of several keys takes
    // one and reads them from it, so they come from one version of the file.
    [[nodiscard]] nlohmann::json snapshot() const;

    // Parses a domain file's bytes: the object it holds, or an empty object for anything else.
    // Never throws.
    static nlohmann::json parse(std::string_view bytes);

    // The typed readings of one stored value (see above), for readers that hold a snapshot.
    static bool readBool(const nlohmann::json& value);
    static double readDouble(const nlohmann::json& value);
    static std::optional<std::string> readString(const nlohmann::json& value);

private:
    [[nodiscard]] nlohmann::ordered_json readAll() const;
    [[nodiscard]] nlohmann::ordered_json readAll(const Files::ReadResult& read) const;
    [[nodiscard]] std::optional<nlohmann::ordered_json> storedValue(std::string_view key) const;
    // Read-modify-write under the domain lock. change() edits the object and says whether there
    // is anything to write.
    bool modify(const std::function<bool(nlohmann::ordered_json&)>& change);

    std::filesystem::path file_;
    mutable std::mutex mutex_;  // guards report_ and reported_
    std::function<void(const std::string&)> report_;
    mutable std::string reported_;  // the last reason passed to report_, empty after a good read
};

}  // namespace velmora::platform
