#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantMap>

namespace velmora {

// The record screen's rules for QML. Enum arguments are the numbers of the import Velmora.Model
// (RecorderState, SaveStage); colours are palette names (PaletteColor numbers). Operations are
// "none", "stop", "disarm", "prepare" or "arm".
class RecordRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // {chipText, dotColor, dotPulses, hint, showsHint, button: "stop", "spinner", "retry",
    //  "record" or "disabled"; ringColor, ringAlpha, tooltip, enabled, opacity, press}.
    // failure: the recorder's message.
    Q_INVOKABLE QVariantMap controls(int recorderState, int saveStage, bool arming, bool cleanFeed,
                                     const QString& failure = QString()) const;
    // What a press of Return asks for; recordingAtPress: a recording ran when the key went down.
    Q_INVOKABLE QString returnOperation(int recorderState, bool arming, bool autoRepeat,
                                        bool recordingAtPress) const;
};

}  // namespace velmora
