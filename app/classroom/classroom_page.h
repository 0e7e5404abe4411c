#pragma once
// The "/classroom" page: the whiteboard filling the window with the lesson's controls over it
// (the user area and the subject badge at the top left, the status pill at the top centre, the
// board's scroll control and tool bar at the left and right edges, the voice panel and the note
// on synthesised audio at the bottom left). It owns one ClassroomController for its whole life,
// turns the controller's actions into alerts, and replaces itself with a fresh classroom when
// the controller asks for a reload.
//
//   auto* page = new ClassroomPage({.controllerServices = [&] { return classroomServices(...); }, ...},
//   parent);
//
// Thread contract: UI thread only. The router owns the page; dispose() disposes the controller,
// which is deleted with the page. Actions that arrive after dispose() are ignored.

#include "app/board/board_controller.h"
#include "app/classroom/classroom_controller.h"
#include "app/classroom/classroom_screen.h"
#include "app/core/task_scope.h"
#include "app/shell/page.h"
#include "app/shell/router.h"
#include "app/ui/avatar.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class QLabel;

namespace orvela::board {
class BoardScrollBar;
class BoardToolbar;
class BoardToolSelection;
class BoardView;
}  // namespace orvela::board

namespace orvela::classroom {

class SignInButton;
class StatusPill;
class SubjectBadge;
class UserChip;
class VoicePanel;

class ClassroomPage final : public shell::Page {
    Q_OBJECT
public:
    struct Services {
        // What the controller works with; may throw when a service cannot be made.
        std::function<ClassroomController::Services()> controllerServices;
        // Told why the classroom could not start, for the log (the page then offers a retry).
        std::function<void(const QString& cause)> reportStartupFailure;
        // Loads the user's avatar.
        ui::NetworkGet avatarGet;
        // The board's picture tool; none leaves picture insertion to fail with its alert.
        std::shared_ptr<board::ImagePicker> imagePicker;
        // The update plug-in's set-up and silent check, run once after the classroom has started.
        std::function<QCoro::Task<>()> checkForUpdate;
        // Test seams of the controller.
        ClassroomOptions options = {};
    };

    explicit ClassroomPage(Services services, QWidget* parent = nullptr);
    ~ClassroomPage() override;

    void activate() override;
    void dispose() override;

    // Null when the classroom could not start.
    [[nodiscard]] ClassroomController* controller() const { return controller_.get(); }
    [[nodiscard]] bool isMounted() const { return !disposed_; }
    [[nodiscard]] bool isStarted() const { return started_; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void buildStartupFailure();
    void bindController();
    void layoutOverlay();
    void syncUserArea();
    void syncBadge();
    void syncVoicePanel();
    void onAction(const UIAction& action);
    void runEffect(AlertEffect effect);
    void reload();
    // Runs `then` once the page has drawn its next frame (never while it stays hidden).
    void afterNextFrame(std::function<void()> then);
    void takeLogoutReason();

    QCoro::Task<> startUp();
    // `type`: the action it answers, counted among the dialogs shown.
    QCoro::Task<> showActionAlert(ActionAlert alert, std::optional<UIActionType> type = std::nullopt);
    QCoro::Task<> signIn();
    QCoro::Task<> openSettings();

    Services services_;
    std::optional<ClassroomController::Services> controllerServices_;
    std::unique_ptr<ClassroomController> controller_;
    bool disposed_ = false;
    bool started_ = false;
    // Being replaced by a fresh classroom.
    bool reloading_ = false;
    // The kinds of the dialogs shown now. A second dialog of a kind already shown says nothing the
    // first does not, and confirming both would start the session twice (two dialogs that each
    // start it, "连接关闭" and "下课啦", would otherwise each bring back the same check's answer).
    QList<UIActionType> alertsShown_;
    core::TaskScope tasks_;

    board::BoardView* boardView_ = nullptr;
    board::BoardToolbar* toolbar_ = nullptr;
    board::BoardScrollBar* scrollBar_ = nullptr;
    board::BoardToolSelection* toolSelection_ = nullptr;
    SignInButton* signIn_ = nullptr;
    UserChip* chip_ = nullptr;
    SubjectBadge* badge_ = nullptr;
    StatusPill* pill_ = nullptr;
    VoicePanel* voicePanel_ = nullptr;
    QLabel* note_ = nullptr;
};

}  // namespace orvela::classroom
