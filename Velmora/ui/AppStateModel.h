#pragma once

#include <QObject>
#include <QString>

#include "Velmora/core/model/AppMode.h"
#include "Velmora/core/model/MenuRoute.h"
#include "Velmora/core/model/SettingsScrollTarget.h"
#include "Velmora/core/model/ToastEvent.h"

namespace velmora {
class AppState;
}  // namespace velmora

namespace velmora::ui {

// The central model as the screens see it: the context property "appState" of the QML engine.
// Every published field of AppState is a property of a QML type (text, empty for none; Booleans;
// numbers; the enums of the import "Velmora.Model"), each with its own change
// signal emitted only when its value changes. The operations take clip ids and enum values.
// transitions(event) is the toast's event stream. The LiveFX settings, recording, the clips, the
// camera switch's mode and active clip and the screens' own objects (ScreenModels) are not here:
// the screens read them from the QML singletons of "Velmora.Model".
//
// Main thread only; the model must outlive this object.
class AppStateModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::MenuRoute route READ route WRITE setRoute NOTIFY routeChanged)
    Q_PROPERTY(bool pipHidden READ pipHidden WRITE setPipHidden NOTIFY pipHiddenChanged)
    Q_PROPERTY(
        bool transitionTargetIsLive READ transitionTargetIsLive NOTIFY transitionTargetChanged)
    Q_PROPERTY(
        QString transitionTargetClipId READ transitionTargetClipId NOTIFY transitionTargetChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(
        velmora::SettingsScrollTarget settingsScrollTarget READ settingsScrollTarget
            WRITE setSettingsScrollTarget NOTIFY settingsScrollTargetChanged)
    Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY menuOpenChanged)

public:
    explicit AppStateModel(AppState& state, QObject* parent = nullptr);
    ~AppStateModel() override;

    [[nodiscard]] AppState& state() const { return state_; }

    [[nodiscard]] MenuRoute route() const { return route_; }
    void setRoute(velmora::MenuRoute route);
    [[nodiscard]] bool pipHidden() const { return pipHidden_; }
    void setPipHidden(bool hidden);
    [[nodiscard]] bool transitionTargetIsLive() const { return transitionTargetIsLive_; }
    [[nodiscard]] const QString& transitionTargetClipId() const { return transitionTargetClipId_; }
    // The home screen's one-line notice; empty for none.
    [[nodiscard]] const QString& notice() const { return notice_; }
    [[nodiscard]] SettingsScrollTarget settingsScrollTarget() const {
        return settingsScrollTarget_;
    }
    void setSettingsScrollTarget(velmora::SettingsScrollTarget target);
    [[nodiscard]] bool menuOpen() const { return menuOpen_; }

    // Switching between live and loop.
    Q_INVOKABLE void requestTransitionToLive();
    Q_INVOKABLE void requestTransitionToLoop(const QString& clipId);
    // Carries out the requested target (transitionTargetIsLive, transitionTargetClipId).
    Q_INVOKABLE void performTransition(const QString& via);
    Q_INVOKABLE void alignedTransition();
    Q_INVOKABLE void instantToggle();
    Q_INVOKABLE void publish();

signals:
    void transitions(velmora::ToastEvent event);

    void routeChanged();
    void pipHiddenChanged();
    void transitionTargetChanged();
    void noticeChanged();
    void settingsScrollTargetChanged();
    void menuOpenChanged();

private:
    void refresh();

    AppState& state_;

    MenuRoute route_ = MenuRoute::Home;
    bool pipHidden_ = false;
    bool transitionTargetIsLive_ = true;
    QString transitionTargetClipId_;
    QString notice_;
    SettingsScrollTarget settingsScrollTarget_ = SettingsScrollTarget::None;
    bool menuOpen_ = false;
};

}  // namespace velmora::ui
