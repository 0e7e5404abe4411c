/*
 * Builds the page's card (hint, level panel, device lines), notice and action button, and keeps
 * them in step with the MicrophoneTest it owns. Every value holder except levels triggers a full
 * rebuild; levels go straight to the level panel. The test is opened in the constructor and closed
 * when the panel reports this page left, and again in the destructor.
 */
#include "app/settings/microphone_test_page.h"

#include "app/classroom/level_panel.h"
#include "app/settings/settings_card.h"
#include "app/settings/settings_style.h"
#include "app/shell/router.h"
#include "app/shell/settings_panel.h"
#include "app/ui/filled_button.h"
#include "app/ui/plain_button.h"
#include "app/ui/ui_paint.h"

#include <QLabel>
#include <QVBoxLayout>

#include <utility>

namespace orvela::settings {

namespace {

using Phase = MicrophoneTest::Phase;

// Plain text, centred and wrapped, so a long device description breaks over lines and is never
// read as markup.
QLabel* textLabel(int pixelSize, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(ui::uiFont(pixelSize));
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

void showText(QLabel* label, const QString& text) {
    // The accessible name follows the text, so assistive tools read what is shown.
    label->setText(text);
    label->setAccessibleName(text);
}

}  // namespace

MicrophoneTestPage::MicrophoneTestPage(MicrophoneTest::Services services, shell::SettingsPanel& panel,
                                       QWidget* parent)
    : SettingsInnerPage(kMicrophoneTestRoute, QStringLiteral("测试麦克风"), panel, parent),
      model_(std::make_unique<MicrophoneTest>(std::move(services))) {
    auto* card = new SettingsCard(this);
    auto* lines = new QVBoxLayout(card);
    lines->setContentsMargins(style::kTestCardPadding, style::kTestCardPadding, style::kTestCardPadding,
                              style::kTestCardPadding);
    lines->setSpacing(style::kTestGap);
    hint_ = textLabel(style::kHintPx, style::kHintColor, card);
    showText(hint_, QStringLiteral("请说几句话"));
    lines->addWidget(hint_);
    levels_ = new classroom::LevelPanel(card);
    lines->addWidget(levels_, 0, Qt::AlignHCenter);
    microphone_ = textLabel(style::kDevicePx, style::kDeviceColor, card);
    speaker_ = textLabel(style::kDevicePx, style::kDeviceColor, card);
    lines->addWidget(microphone_);
    lines->addWidget(speaker_);
    body()->addWidget(card);
    body()->addSpacing(style::kTestGap);

    notice_ = textLabel(style::kNoticePx, style::kNoticeColor, this);
    body()->addWidget(notice_);
    body()->addSpacing(style::kTestGap);

    // Starts without text; rebuild sets it from actionText.
    action_ = new ui::FilledButton(QString(), ui::FilledButton::Tint::blue, this);
    connect(action_, &QAbstractButton::clicked, this, [this] {
        // Clicks come only while enabled, in listening or unavailable, so the else branch records;
        // record also ignores any other phase.
        if (model_->phase.value() == Phase::unavailable)
            tasks_.start(model_->open(), QStringLiteral("open the microphone test"));
        else
            model_->record();
    });
    body()->addWidget(action_);
    body()->addStretch(1);
    // The way back comes before the action in the Tab order.
    setTabOrder(backButton(), action_);

    for (core::ValueNotifier* holder : std::initializer_list<core::ValueNotifier*>{
             &model_->phase, &model_->secondsLeft, &model_->microphone, &model_->speaker, &model_->notice})
        connect(holder, &core::ValueNotifier::changed, this, &MicrophoneTestPage::rebuild);
    connect(&model_->levels, &core::ValueNotifier::changed, this,
            [this] { levels_->setLevels(model_->levels.value()); });
    // Given back at once when the page leaves, while it still slides away.
    connect(&panel, &shell::SettingsPanel::pageLeft, this, [this](QWidget* page) {
        // pageLeft is sent for any page; only this page's leaving closes the test.
        if (page == this)
            model_->close();
    });
    rebuild();
    tasks_.start(model_->open(), QStringLiteral("open the microphone test"));
}

MicrophoneTestPage::~MicrophoneTestPage() {
    // A second close after pageLeft returns at once; the model's own destructor then disposes its
    // holders.
    model_->close();
}

void MicrophoneTestPage::rebuild() {
    const Phase phase = model_->phase.value();
    // The level panel shows the talking state while the microphone is in use.
    const bool live = phase == Phase::listening || phase == Phase::recording || phase == Phase::playing;
    levels_->setVoiceState(live ? classroom::VoiceInteractorState::talking
                                : classroom::VoiceInteractorState::idle);
    showText(microphone_, QStringLiteral("麦克风：") + model_->microphone.value());
    showText(speaker_, QStringLiteral("扬声器：") + model_->speaker.value());
    // The descriptions are empty until showDevices first runs, so the device lines stay hidden
    // while opening.
    microphone_->setVisible(!model_->microphone.value().isEmpty());
    speaker_->setVisible(!model_->speaker.value().isEmpty());
    showText(notice_, model_->notice.value());
    notice_->setVisible(!model_->notice.value().isEmpty());
    action_->setText(model_->actionText());
    action_->setAccessibleName(action_->text());
    // Disabling the focused button would pass the keyboard on to the next control (the way
    // back, which Return would then press): the page holds it meanwhile and hands it back.
    const bool enabled = model_->actionEnabled();
    // The flag remembers that the page holds the focus for the button.
    if (!enabled && action_->hasFocus()) {
        actionHeldFocus_ = true;
        setFocus(Qt::OtherFocusReason);
    }
    action_->setEnabled(enabled);
    // The focus goes back only if the page still has it; if the user moved on meanwhile, the flag
    // is just cleared.
    if (enabled && std::exchange(actionHeldFocus_, false) && hasFocus())
        action_->setFocus(Qt::OtherFocusReason);
}

}  // namespace orvela::settings
