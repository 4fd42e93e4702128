/*
 * Cleans a camera name for display: the UTF-8 bytes become an ICU UTF-16 string, control and
 * format characters turn into spaces, white space is trimmed from both ends, and the rest is cut
 * to maxLength grapheme clusters. A result that is empty after trimming falls back to defaultName.
 * load() reads the display-name key from a defaults suite and passes any stored value through the
 * same sanitize(), so both programs show the same name for the same stored text.
 */
#include "VelmoraShared/CameraNameConfig.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "VelmoraShared/AppGroup.h"
#include "platform/Defaults.h"

namespace velmora::CameraNameConfig {

namespace {

bool isControl(UChar32 c) {
    const auto type = static_cast<UCharCategory>(u_charType(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool isWhiteSpaceOrBreak(UChar32 c) {
    // The C0 breaks (tab, LF, VT, FF, CR) and NEL are matched by value because ICU classes them as
    // Cc, not as a Z separator.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) {
        return true;
    }
    const auto type = static_cast<UCharCategory>(u_charType(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

icu::UnicodeString fromUtf8(std::string_view utf8) {
    // ICU lengths are 32-bit; a name that long is cut far below this limit anyway.
    const auto length = static_cast<int32_t>(
        std::min<std::size_t>(utf8.size(), std::numeric_limits<int32_t>::max()));
    // Ill-formed sequences become U+FFFD.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), length));
}

icu::UnicodeString controlsToSpaces(const icu::UnicodeString& text) {
    icu::UnicodeString result;
    // Steps one code point at a time, so a surrogate pair is tested and copied as one character,
    // and each control character becomes exactly one space.
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        result.append(isControl(c) ? UChar32(0x20) : c);
        i = text.moveIndex32(i, 1);
    }
    return result;
}

icu::UnicodeString trimmed(const icu::UnicodeString& text) {
    int32_t start = 0;
    while (start < text.length() && isWhiteSpaceOrBreak(text.char32At(start))) {
        start = text.moveIndex32(start, 1);
    }
    int32_t end = text.length();
    // Walks back one code point at a time and never passes start, so a name made only of spaces
    // gives an empty string; "  Cam \t" gives start 2, end 5 and "Cam".
    while (end > start) {
        const int32_t previous = text.moveIndex32(end, -1);
        if (!isWhiteSpaceOrBreak(text.char32At(previous))) {
            break;
        }
        end = previous;
    }
    return icu::UnicodeString(text, start, end - start);
}

// The first maxLength user-perceived characters (extended grapheme clusters).
icu::UnicodeString firstCharacters(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without break data the cut falls after maxLength code points, which can split a combined
    // character such as an emoji sequence.
    if (U_FAILURE(status) || !characters) {
        // Without break data, code points are the closest measure of characters.
        return icu::UnicodeString(text, 0, text.moveIndex32(0, maxLength));
    }
    characters->setText(text);
    int32_t boundary = characters->first();
    // Each next() passes one grapheme cluster; reaching DONE first means the name is shorter than
    // maxLength and is kept whole, while a 45-cluster name is cut at the end of cluster 40.
    for (int count = 0; count < maxLength; ++count) {
        const int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) {
            return text;
        }
        boundary = next;
    }
    return icu::UnicodeString(text, 0, boundary);
}

}  // namespace

std::string sanitize(std::string_view utf8) {
    const icu::UnicodeString name = trimmed(controlsToSpaces(fromUtf8(utf8)));
    // Empty here means the input held only white space or control characters, or nothing at all.
    if (name.isEmpty()) {
        return std::string(defaultName);
    }
    std::string result;
    firstCharacters(name).toUTF8String(result);
    return result;
}

std::string load() {
    return load(AppGroup::defaults().get());
}

std::string load(const platform::Defaults* suite) {
    // A missing suite or key gives defaultName directly; a stored value is sanitized on every read
    // because it may have been written by either program.
    if (suite == nullptr) {
        return std::string(defaultName);
    }
    const std::optional<std::string> stored = suite->stringValue(Key::displayName);
    if (!stored) {
        return std::string(defaultName);
    }
    return sanitize(*stored);
}

}  // namespace velmora::CameraNameConfig
