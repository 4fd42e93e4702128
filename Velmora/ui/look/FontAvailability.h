#pragma once

#include <QHash>
#include <QString>
#include <functional>

namespace velmora {

// Which typefaces the system has, by PostScript name, each name looked up once per run: a name
// that is missing is not looked up again. Main thread only.
class FontAvailability {
public:
    using Lookup = std::function<bool(const QString& postScriptName)>;

    // `lookup` asks the platform (the default asks fontconfig).
    explicit FontAvailability(Lookup lookup = systemLookup());

    [[nodiscard]] bool isAvailable(const QString& postScriptName);

    // fontconfig: is a font with this PostScript name installed?
    [[nodiscard]] static Lookup systemLookup();

private:
    Lookup lookup_;
    QHash<QString, bool> known_;
};

// The program's one cache.
[[nodiscard]] bool isFontAvailable(const QString& postScriptName);

}  // namespace velmora
