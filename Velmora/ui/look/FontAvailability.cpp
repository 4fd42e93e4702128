/*
 * Answers whether a font with a given PostScript name is installed. It asks a lookup function at
 * most once per name and keeps each answer, true or false, in a hash. A process-wide instance
 * behind isFontAvailable serves the program, and other instances can be given their own lookup.
 */
#include "Velmora/ui/look/FontAvailability.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace velmora {

namespace {

bool fontconfigHas(const QString& postScriptName) {
    // If fontconfig cannot start, the font counts as missing, and the caller caches that answer
    // like any other.
    if (FcInit() == FcFalse) {
        return false;
    }
    const QByteArray name = postScriptName.toUtf8();
    // Each fontconfig object is held by a unique_ptr with its own destroy function, so every early
    // return frees what was made.
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                    &FcPatternDestroy);
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_POSTSCRIPT_NAME, nullptr), &FcObjectSetDestroy);
    if (!pattern || !objects) {
        return false;
    }
    FcPatternAddString(pattern.get(), FC_POSTSCRIPT_NAME,
                       reinterpret_cast<const FcChar8*>(name.constData()));
    // The pattern matches on the PostScript name alone and the object set asks back only for that
    // property; one listed font is enough for true.
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
        FcFontList(nullptr, pattern.get(), objects.get()), &FcFontSetDestroy);
    return fonts && fonts->nfont > 0;
}

}  // namespace

FontAvailability::FontAvailability(Lookup lookup) : lookup_(std::move(lookup)) {}

bool FontAvailability::isAvailable(const QString& postScriptName) {
    const auto known = known_.constFind(postScriptName);
    if (known != known_.constEnd()) {
        return *known;
    }
    const bool available = lookup_(postScriptName);
    // A false answer is stored too, so a missing font is not searched for again during this run.
    known_.insert(postScriptName, available);
    return available;
}

FontAvailability::Lookup FontAvailability::systemLookup() {
    return fontconfigHas;
}

bool isFontAvailable(const QString& postScriptName) {
    // Created on the first call with the fontconfig lookup and kept for the rest of the run.
    static FontAvailability cache;
    return cache.isAvailable(postScriptName);
}

}  // namespace velmora
