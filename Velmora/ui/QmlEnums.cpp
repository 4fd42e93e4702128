/*
 * Converts between the model's enumerations and the QML spellings declared in the header. An
 * absent optional becomes the QML None case, and None converts back to an absent optional. The
 * recorder's state converts by case number alone.
 */
#include "Velmora/ui/QmlEnums.h"

namespace velmora::qml {

// The cases of both spellings are in the same order.
template <typename To, typename From>
To sameCase(From value) {
    // The cast goes through int, so it holds only while both enums list the same cases in the same
    // order. A case added or moved on one side alone maps to a different case with no error.
    return static_cast<To>(static_cast<int>(value));
}

LiveFXEffect::Value toQml(std::optional<velmora::LiveFXEffect> effect) {
    if (!effect) {
        return LiveFXEffect::Value::None;
    }
    switch (*effect) {
        case velmora::LiveFXEffect::Lag:
            return LiveFXEffect::Value::Lag;
        case velmora::LiveFXEffect::Freeze:
            return LiveFXEffect::Value::Freeze;
        case velmora::LiveFXEffect::Bitrate:
            return LiveFXEffect::Value::Bitrate;
    }
    // Reached only when the effect holds a value outside its listed cases; that value then reads
    // as no effect.
    return LiveFXEffect::Value::None;
}

std::optional<velmora::LiveFXEffect> fromQml(LiveFXEffect::Value effect) {
    switch (effect) {
        case LiveFXEffect::Value::Lag:
            return velmora::LiveFXEffect::Lag;
        case LiveFXEffect::Value::Freeze:
            return velmora::LiveFXEffect::Freeze;
        case LiveFXEffect::Value::Bitrate:
            return velmora::LiveFXEffect::Bitrate;
        case LiveFXEffect::Value::None:
            break;
    }
    return std::nullopt;
}

SettingsScrollTarget::Value toQml(std::optional<velmora::AppState::SettingsScrollTarget> target) {
    // Every present target maps to EngineUpdate, the only target case QML has.
    return target ? SettingsScrollTarget::Value::EngineUpdate : SettingsScrollTarget::Value::None;
}

std::optional<velmora::AppState::SettingsScrollTarget> fromQml(SettingsScrollTarget::Value target) {
    if (target == SettingsScrollTarget::Value::EngineUpdate) {
        return velmora::AppState::SettingsScrollTarget::EngineUpdate;
    }
    return std::nullopt;
}

RecorderState::Value toQml(velmora::RecordingEngine::State::Case state) {
    // RecorderState lists Failed, Idle, Ready, Recording, Saving. State::Case must list its cases
    // in that order for this cast to land on the same case.
    return sameCase<RecorderState::Value>(state);
}

}  // namespace velmora::qml
