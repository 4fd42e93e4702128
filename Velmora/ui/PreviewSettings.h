#pragma once

#include <QObject>

namespace velmora {
class AppState;
}

namespace velmora::ui {

// The stored preview settings of the program's own defaults, as the home, record and studio screens
// bind them (the singleton PreviewSettings): "mirrorPreview" (mirror every picture of the user's
// own camera; true when absent), "pipSwapped" (what viewers see is the large picture of the viewers
// card; false when absent) and "pipCorner" (the inset picture's corner as stored, 1 when absent;
// HomeRules.pipCorner() reads any other number as top trailing). Every read sees the store as it is
// now, so a screen built after another wrote a key shows the new value; a write here is announced
// at once.
//
// Main thread only; the model must outlive this object.
class PreviewSettings final : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        bool mirrorPreview READ mirrorPreview WRITE setMirrorPreview NOTIFY mirrorPreviewChanged)
    Q_PROPERTY(bool pipSwapped READ pipSwapped WRITE setPipSwapped NOTIFY pipSwappedChanged)
    Q_PROPERTY(int pipCorner READ pipCorner WRITE setPipCorner NOTIFY pipCornerChanged)

public:
    static constexpr const char* kMirrorPreviewKey = "mirrorPreview";
    static constexpr const char* kPipSwappedKey = "pipSwapped";
    static constexpr const char* kPipCornerKey = "pipCorner";

    explicit PreviewSettings(AppState& state, QObject* parent = nullptr);

    [[nodiscard]] bool mirrorPreview() const;
    void setMirrorPreview(bool on);
    [[nodiscard]] bool pipSwapped() const;
    void setPipSwapped(bool swapped);
    [[nodiscard]] int pipCorner() const;
    void setPipCorner(int corner);

signals:
    void mirrorPreviewChanged();
    void pipSwappedChanged();
    void pipCornerChanged();

private:
    AppState& state_;
};

}  // namespace velmora::ui
