/*
 * Builds the panel's first page from top to bottom: the header card, the push-to-talk section, an
 * optional audio device section, the about, update and diagnostics section, and the sign-out
 * button. It then fixes the Tab order and syncs every control once. The SettingsViewModel it
 * creates, with the page as host, holds the state: its changed signal drives rebuild, which copies
 * the preferences and the update-check state into the controls. User input goes back as model
 * coroutines run in tasks_, or as panel pushes. When an AudioSession is given, the device rows
 * also follow its devicesChanged signal through showDevices.
 */
#include "app/settings/settings_page.h"

#include "app/settings/audio_device_page.h"
#include "app/settings/key_binding_field.h"
#include "app/settings/microphone_test_page.h"
#include "app/settings/settings_card.h"
#include "app/settings/settings_style.h"
#include "app/shell/router.h"
#include "app/shell/settings_panel.h"
#include "app/ui/activity_indicator.h"
#include "app/ui/list_row.h"
#include "app/ui/list_section.h"
#include "app/ui/plain_button.h"
#include "app/ui/toggle_switch.h"
#include "app/ui/ui_paint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace orvela::settings {

namespace {

// Builds a label that shows text as plain text, so a user's name is never read as rich text. It
// uses the same text as its accessible name and sets its colour through the WindowText palette
// role.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAccessibleName(text);
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

SettingsPage::SettingsPage(Services services, shell::SettingsPanel& panel, QWidget* parent)
    : SettingsInnerPage(QStringLiteral("/"), QStringLiteral("设置"), panel, parent) {
    // The model is made first because the header reads the user from it. It starts loading the
    // preferences at once, so they may still be empty while the controls below are built.
    model_ =
        std::make_unique<SettingsViewModel>(services.auth, services.preferences, services.updates, *this);

    // 1. The user header.
    auto* header = new SettingsCard(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(style::kHeaderPadding, style::kHeaderPadding, style::kHeaderPadding,
                                  style::kHeaderPadding);
    headerRow->setSpacing(style::kHeaderGap);
    avatar_ = new ui::Avatar(std::move(services.avatarGet), style::kHeaderAvatarSide, header);
    // With no usable avatar URL, the avatar gets an empty address.
    avatar_->setAddress(model_->avatarUrl().value_or(QString()));
    headerRow->addWidget(avatar_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The name and phone are read once here; rebuild does not refresh them.
    name_ =
        textLabel(model_->displayName(), ui::uiFont(style::kNamePx, QFont::Bold), ui::style::kLabel, header);
    phone_ = textLabel(model_->displayPhone(), ui::uiFont(style::kPhonePx), style::kPhoneColor, header);
    texts->addWidget(name_);
    texts->addWidget(phone_);
    headerRow->addLayout(texts, 1);
    body()->addWidget(header);
    body()->addSpacing(style::kSectionGap);

    // 2–4. The push-to-talk key.
    auto* keys = new ui::ListSection({}, this);
    auto* switchRow = keys->addRow(QStringLiteral("启用物理语音按键"));
    pttSwitch_ = new ui::ToggleSwitch(switchRow);
    pttSwitch_->setAccessibleName(QStringLiteral("启用物理语音按键"));
    switchRow->setTrailingWidget(pttSwitch_);
    // Toggled, not clicked: assistive tools toggle the switch without a click. The page's own
    // updates from the model match the model and change nothing.
    connect(pttSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
        const std::optional<shell::Preferences>& preferences = model_->preferences.value();
        // With no preferences loaded, a toggle is dropped. For example, if the model holds false
        // and the user switches on, the change becomes updatePreferences with true. That call sets
        // the new value at once, so the rebuild it triggers finds the switch already matching.
        if (!preferences || preferences->physicalPttEnabled == on)
            return;
        tasks_.start(model_->updatePreferences({.physicalPttEnabled = on}),
                     QStringLiteral("switch the physical push-to-talk key"));
    });
    auto* bindRow = keys->addRow(QStringLiteral("绑定语音按键"));
    bindRow->setSubtitle(QStringLiteral("点击输入框后按下想要绑定的按键"));
    keyField_ = new KeyBindingField(bindRow);
    bindRow->setTrailingWidget(keyField_);
    resetRow_ = keys->addRow(QStringLiteral("重置语音按键绑定"));
    connect(resetRow_, &QAbstractButton::clicked, this,
            [this] { tasks_.start(model_->resetPttKey(), QStringLiteral("reset the push-to-talk key")); });
    body()->addWidget(keys);
    body()->addSpacing(style::kSectionGap);

    // The microphone and speaker the lessons use, and a test of them that needs nobody signed in.
    audio_ = services.audio;
    if (audio_) {
        auto* devices = new ui::ListSection(QStringLiteral("音频设备"), this);
        microphoneRow_ = devices->addRow(QStringLiteral("麦克风"));
        speakerRow_ = devices->addRow(QStringLiteral("扬声器"));
        // One loop wires both rows. Each click handler captures its own kind by value and runs
        // chooseDevice in tasks_.
        for (auto [row, kind] : {std::pair{microphoneRow_, bridges::AudioDeviceKind::input},
                                 std::pair{speakerRow_, bridges::AudioDeviceKind::output}}) {
            row->setChevron(true);
            connect(row, &QAbstractButton::clicked, this, [this, kind] {
                tasks_.start(chooseDevice(kind), QStringLiteral("choose an audio device"));
            });
        }
        microphoneTestRow_ = devices->addRow(QStringLiteral("测试麦克风"));
        microphoneTestRow_->setChevron(true);
        connect(microphoneTestRow_, &QAbstractButton::clicked, this,
                [this] { pushPage(kMicrophoneTestRoute); });
        body()->addWidget(devices);
        body()->addSpacing(style::kSectionGap);
        connect(audio_, &bridges::AudioSession::devicesChanged, this, &SettingsPage::showDevices);
        // The coroutine takes a QPointer and the raw session rather than this, because it resumes
        // after listDevices completes, when the page may already be gone. Only a page that still
        // exists refreshes its rows, and showDevices reads the list back from audio_->devices().
        tasks_.start(
            [](QPointer<SettingsPage> self, bridges::AudioSession* audio) -> QCoro::Task<> {
                const Result<bridges::AudioDeviceList> listed = co_await audio->listDevices();
                if (self)
                    self->showDevices();
            }(this, audio_),
            QStringLiteral("list the audio devices"));
    }

    // 5–7. About, the update check, diagnostics.
    auto* more = new ui::ListSection({}, this);
    aboutRow_ = more->addRow(QStringLiteral("关于Orvela"));
    aboutRow_->setChevron(true);
    connect(aboutRow_, &QAbstractButton::clicked, this,
            [this] { pushPage(QStringLiteral("settingsAbout")); });
    updateRow_ = more->addRow(QStringLiteral("检查更新"));
    connect(updateRow_, &QAbstractButton::clicked, this,
            [this] { tasks_.start(model_->checkUpdate.run(), QStringLiteral("check for an update")); });
    diagnosticsRow_ = more->addRow(QStringLiteral("收集诊断信息"));
    diagnosticsRow_->setChevron(true);
    connect(diagnosticsRow_, &QAbstractButton::clicked, this,
            [this] { pushPage(QStringLiteral("settingsDiagnostic")); });
    body()->addWidget(more);
    // Half the usual gap separates the last section from the sign-out button.
    body()->addSpacing(style::kSectionGap / 2);

    // 8. Signing out.
    signOut_ = new ui::PlainButton(QStringLiteral("退出登录"), this);
    signOut_->setFont(ui::uiFont(style::kSignOutPx, QFont::Bold));
    signOut_->setColor(style::kSignOutColor);
    signOut_->setAccessibleName(signOut_->text());
    connect(signOut_, &QAbstractButton::clicked, this,
            [this] { tasks_.start(model_->signOut(), QStringLiteral("sign out")); });
    body()->addWidget(signOut_, 0, Qt::AlignHCenter);
    // The stretch keeps the content packed at the top of the body.
    body()->addStretch(1);

    // The Tab chain starts at the back button. The three audio rows are inserted between the reset
    // row and the about row only when the device section exists; otherwise the reset row links
    // straight to the about row.
    setTabOrder(backButton(), pttSwitch_);
    setTabOrder(pttSwitch_, keyField_);
    setTabOrder(keyField_, resetRow_);
    if (audio_) {
        setTabOrder(resetRow_, microphoneRow_);
        setTabOrder(microphoneRow_, speakerRow_);
        setTabOrder(speakerRow_, microphoneTestRow_);
        setTabOrder(microphoneTestRow_, aboutRow_);
    } else {
        setTabOrder(resetRow_, aboutRow_);
    }
    setTabOrder(aboutRow_, updateRow_);
    setTabOrder(updateRow_, diagnosticsRow_);
    setTabOrder(diagnosticsRow_, signOut_);

    connect(model_.get(), &SettingsViewModel::changed, this, &SettingsPage::rebuild);
    // If nobody is signed in, the model may already have emitted changed before this connect, so
    // this explicit call is what first brings the controls in line.
    rebuild();
}

SettingsPage::~SettingsPage() = default;

// Without preferences, the switch is shown off and disabled, the key field gets no id and the
// reset and device rows are disabled.
void SettingsPage::rebuild() {
    const std::optional<shell::Preferences>& preferences = model_->preferences.value();
    pttSwitch_->setEnabled(preferences.has_value());
    const bool on = preferences && preferences->physicalPttEnabled;
    if (pttSwitch_->isChecked() != on)
        pttSwitch_->setChecked(on);
    keyField_->setKeyId(preferences ? std::optional(preferences->pttKeyboardKeyId) : std::nullopt);
    // A binding handler is installed only when preferences exist and the field is disabled, and it
    // is cleared only when preferences are gone and the field is enabled. Repeated rebuilds with
    // unchanged availability leave the handler alone.
    if (preferences && !keyField_->isEnabled()) {
        keyField_->setOnChanged([this](std::int64_t id) {
            tasks_.start(model_->updatePreferences({.pttKeyboardKeyId = id}),
                         QStringLiteral("bind the push-to-talk key"));
        });
    } else if (!preferences && keyField_->isEnabled()) {
        keyField_->setOnChanged({});
    }
    resetRow_->setEnabled(preferences.has_value());
    // The device rows depend on the preferences as well, so every rebuild refreshes them.
    showDevices();

    // A running check outranks a failure, and a failure outranks the plain chevron. updateFailed
    // is true only for a finished check with an error result.
    if (model_->checkUpdate.running())
        showUpdateMark(UpdateMark::running);
    else if (model_->updateFailed())
        showUpdateMark(UpdateMark::failed);
    else
        showUpdateMark(UpdateMark::chevron);
}

// For each row, the chosen id is taken from the preferences, or left empty if there are none, and
// deviceChoiceText turns the device list, the kind and that id into the trailing text.
void SettingsPage::showDevices() {
    if (!audio_)
        return;
    const std::optional<shell::Preferences>& preferences = model_->preferences.value();
    const std::optional<bridges::AudioDeviceList>& devices = audio_->devices();
    for (auto [row, kind] : {std::pair{microphoneRow_, bridges::AudioDeviceKind::input},
                             std::pair{speakerRow_, bridges::AudioDeviceKind::output}}) {
        const QString chosen = !preferences                              ? QString()
                               : kind == bridges::AudioDeviceKind::input ? preferences->microphoneDeviceId
                                                                         : preferences->speakerDeviceId;
        row->setTrailingText(deviceChoiceText(devices, kind, chosen));
        row->setEnabled(preferences.has_value());
    }
}

QCoro::Task<> SettingsPage::chooseDevice(bridges::AudioDeviceKind kind) {
    // The device page can stay open while this page is destroyed, so after the await the page is
    // reached only through self.
    QPointer<SettingsPage> self(this);
    const QString route = kind == bridges::AudioDeviceKind::input ? kMicrophoneRoute : kSpeakerRoute;
    const std::optional<QVariant> chosen = co_await panel().push(route);
    // A push that returns no value means nothing was chosen, and the stored device stays as it is.
    if (!self || !chosen)
        co_return;
    const QString id = chosen->toString();
    // Only the field for this kind is filled in; the change's other fields are left unset.
    PreferencesChange change;
    if (kind == bridges::AudioDeviceKind::input)
        change.microphoneDeviceId = id;
    else
        change.speakerDeviceId = id;
    co_await model_->updatePreferences(change);
}

void SettingsPage::showUpdateMark(UpdateMark mark) {
    // updateMarkShown_ makes the first call apply even when the mark equals the default chevron.
    // After that, a repeat of the current mark is skipped.
    if (mark == updateMark_ && updateMarkShown_)
        return;
    updateMark_ = mark;
    updateMarkShown_ = true;
    // For the chevron mark, trailing stays null, and the row shows no trailing widget.
    QWidget* trailing = nullptr;
    if (mark == UpdateMark::running) {
        trailing = new ui::ActivityIndicator(ui::ActivityIndicator::Size::medium, updateRow_);
        trailing->setAccessibleName(QStringLiteral("正在检查更新"));
    } else if (mark == UpdateMark::failed) {
        auto* failed = textLabel(QStringLiteral("更新失败"), ui::uiFont(ui::style::kTitleSize),
                                 style::kUpdateFailedColor, updateRow_);
        // Inside a button a label would take the button's text colour.
        failed->setForegroundRole(QPalette::WindowText);
        trailing = failed;
    }
    // Mouse-transparent marks let a click on them reach the row beneath.
    if (trailing)
        trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
    updateRow_->setTrailingWidget(trailing);
    updateRow_->setChevron(mark == UpdateMark::chevron);
    // A trailing mark does not make the row a mere display: it stays the button that checks.
    updateRow_->setPressable(true);
    // The failure is also given as the row's accessible description and cleared for every other
    // mark.
    updateRow_->setAccessibleDescription(mark == UpdateMark::failed ? QStringLiteral("更新失败") : QString());
}

}  // namespace orvela::settings
