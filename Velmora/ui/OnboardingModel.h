#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace velmora {
class AppState;
class CameraAccess;
class ExtensionInstaller;
class InstallLocation;
class MainQueue;
class OnboardingFlow;
}  // namespace velmora

namespace velmora::ui {

// The first-run flow as its screen reads it: the step, the shown card (symbol, tint as a
// PaletteColor number for Colors.resolve, title, body, buttons as {kind, label, prominent,
// width}, the progress row with its slow-install note, the approval guide), the footer's
// button, and the operations. The screen calls start() when it is shown and stop() when it goes;
// "Get started" stores the flag and returns the panel to the home screen.
// Main thread only; everything given must outlive this object.
class OnboardingModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(int lastStep READ lastStep CONSTANT)
    Q_PROPERTY(QString symbol READ symbol NOTIFY cardChanged)
    Q_PROPERTY(int tint READ tint NOTIFY cardChanged)
    Q_PROPERTY(QString title READ title NOTIFY cardChanged)
    Q_PROPERTY(QString body READ body NOTIFY cardChanged)
    Q_PROPERTY(QVariantList actions READ actions NOTIFY cardChanged)
    Q_PROPERTY(bool progress READ progress NOTIFY cardChanged)
    Q_PROPERTY(bool approvalGuide READ approvalGuide NOTIFY cardChanged)
    Q_PROPERTY(bool showSlowHint READ showSlowHint NOTIFY cardChanged)
    Q_PROPERTY(QString slowHint READ slowHint CONSTANT)
    Q_PROPERTY(QString footerLabel READ footerLabel NOTIFY cardChanged)
    Q_PROPERTY(bool footerVisible READ footerVisible NOTIFY cardChanged)
    Q_PROPERTY(bool footerEnabled READ footerEnabled NOTIFY cardChanged)

public:
    struct Parts {
        AppState* state = nullptr;
        ExtensionInstaller* installer = nullptr;
        CameraAccess* camera = nullptr;
        // null: "Move to Applications" and "Reveal in Files" do nothing.
        InstallLocation* location = nullptr;
    };

    OnboardingModel(Parts parts, MainQueue& mainQueue, QObject* parent = nullptr);
    ~OnboardingModel() override;

    [[nodiscard]] OnboardingFlow& flow() const { return *flow_; }

    [[nodiscard]] int step() const;
    [[nodiscard]] static int lastStep();
    [[nodiscard]] const QString& symbol() const { return symbol_; }
    [[nodiscard]] int tint() const { return tint_; }
    [[nodiscard]] const QString& title() const { return title_; }
    [[nodiscard]] const QString& body() const { return body_; }
    [[nodiscard]] const QVariantList& actions() const { return actions_; }
    [[nodiscard]] bool progress() const { return progress_; }
    [[nodiscard]] bool approvalGuide() const { return approvalGuide_; }
    [[nodiscard]] bool showSlowHint() const;
    [[nodiscard]] static QString slowHint();
    [[nodiscard]] const QString& footerLabel() const { return footerLabel_; }
    [[nodiscard]] bool footerVisible() const { return footerVisible_; }
    [[nodiscard]] bool footerEnabled() const { return footerEnabled_; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    // The footer's button as pressed on `fromStep`: "Continue" moves on, "Get started" finishes.
    Q_INVOKABLE void pressFooter(int fromStep);
    // A card button by its kind ("install", "retry", "approvalButton",
    // "moveToApplications", "revealLink", "allowCamera", "openCameraSettings").
    Q_INVOKABLE void perform(const QString& kind);
    // The camera access read again (the panel became active).
    Q_INVOKABLE void refreshCamera();

signals:
    void stepChanged();
    void cardChanged();

private:
    void refresh();

    Parts parts_;
    std::unique_ptr<OnboardingFlow> flow_;
    QString symbol_;
    int tint_ = 0;
    QString title_;
    QString body_;
    QVariantList actions_;
    bool progress_ = false;
    bool approvalGuide_ = false;
    bool slowHintShown_ = false;
    QString footerLabel_;
    bool footerVisible_ = true;
    bool footerEnabled_ = true;
};

}  // namespace velmora::ui
