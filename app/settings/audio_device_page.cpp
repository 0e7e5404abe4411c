/*
 * Lists the audio devices of one kind as checkable rows, and a press pops the page with the chosen
 * id. The constructor builds the list from whatever the audio session already holds. A load
 * coroutine then reads the user's stored choice, asks the session to list the devices and
 * rebuilds. devicesChanged from the session also rebuilds. Each rebuild discards the whole section
 * and creates a new one inside a fixed holder widget, keeping keyboard focus at the same row
 * position.
 */
#include "app/settings/audio_device_page.h"

#include "app/settings/settings_style.h"
#include "app/shell/router.h"
#include "app/shell/settings_panel.h"
#include "app/ui/list_row.h"
#include "app/ui/list_section.h"
#include "app/ui/plain_button.h"

#include <QPointer>
#include <QVBoxLayout>

namespace orvela::settings {

using bridges::AudioDeviceKind;

// An empty choice means the system default. Otherwise the id is looked up among devices of that
// kind. With no list yet, or no match, the text is the disconnected wording. For example, chosen
// "mic-2" listed as "USB Mic" gives "USB Mic".
QString deviceChoiceText(const std::optional<bridges::AudioDeviceList>& devices, AudioDeviceKind kind,
                         const QString& chosen) {
    if (chosen.isEmpty())
        return QStringLiteral("跟随系统");
    const std::optional<bridges::AudioDevice> device = devices ? devices->find(kind, chosen) : std::nullopt;
    return device ? device->description : QStringLiteral("未连接的设备");
}

AudioDevicePage::AudioDevicePage(AudioDeviceKind kind, Services services, shell::SettingsPanel& panel,
                                 QWidget* parent)
    : SettingsInnerPage(kind == AudioDeviceKind::input ? kMicrophoneRoute : kSpeakerRoute,
                        kind == AudioDeviceKind::input ? QStringLiteral("麦克风") : QStringLiteral("扬声器"),
                        panel, parent),
      kind_(kind),
      services_(services) {
    // The holder, with zero margins, keeps the list's place in body ahead of the stretch while
    // each rebuild swaps the section inside it.
    listHolder_ = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(listHolder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    body()->addWidget(listHolder_);
    body()->addStretch(1);
    // The signal is connected before the first rebuild and before load, so a change during loading
    // also rebuilds.
    connect(&services_.audio, &bridges::AudioSession::devicesChanged, this, &AudioDevicePage::rebuild);
    rebuild();
    tasks_.start(load(), QStringLiteral("list the audio devices"));
}

QCoro::Task<> AudioDevicePage::load() {
    QPointer<AudioDevicePage> self(this);
    // Without a signed-in user chosen_ stays empty, so the system row is the one checked.
    if (const std::optional<account::AuthUser>& user = services_.auth.currentUser()) {
        shell::PreferencesRepository& repository = services_.preferences;
        const Result<shell::Preferences> stored = co_await repository.load(user->id);
        // The page may be destroyed while the load is suspended; the QPointer stops the coroutine
        // before it touches members.
        if (!self)
            co_return;
        // A failed load keeps chosen_ as it was (empty), so the system row stays checked.
        if (stored) {
            chosen_ = kind_ == AudioDeviceKind::input ? stored.value().microphoneDeviceId
                                                      : stored.value().speakerDeviceId;
        }
    }
    bridges::AudioSession& audio = services_.audio;
    const Result<bridges::AudioDeviceList> listed = co_await audio.listDevices();
    // rebuild reads the device list from the session's devices(), not from this result.
    if (self)
        self->rebuild();
}

void AudioDevicePage::rebuild() {
    // The old focus is recorded before the list is deleted, because deleting it drops focus.
    // indexOf gives -1 when focus sat on a non-row child, and the clamp below turns that into 0.
    const bool hadFocus = list_ && list_->isAncestorOf(focusWidget());
    const int focusedIndex = hadFocus ? static_cast<int>(rows_.indexOf(focusWidget())) : -1;
    // Deleting null on the first call does nothing.
    delete list_;
    rows_.clear();
    auto* section = new ui::ListSection({}, listHolder_);
    list_ = section;
    listHolder_->layout()->addWidget(section);

    const std::optional<bridges::AudioDeviceList>& devices = services_.audio.devices();
    const QList<bridges::AudioDevice> none;
    // Before the first listing devices() is empty, so only the system row, and possibly the
    // absent-choice row, appear.
    const QList<bridges::AudioDevice>& list = devices ? devices->of(kind_) : none;
    // A row is checked and marked ✓ when its id equals chosen_. The system row's empty id
    // therefore matches an empty choice. A click pops the page with the id wrapped in a QVariant.
    const auto addChoice = [&](const QString& title, const QString& id, const QString& subtitle) {
        ui::ListRow* row = section->addRow(title);
        if (!subtitle.isEmpty())
            row->setSubtitle(subtitle);
        row->setCheckable(true);
        row->setChecked(id == chosen_);
        row->setTrailingText(id == chosen_ ? QStringLiteral("✓") : QString());
        connect(row, &QAbstractButton::clicked, this, [this, id] { panel().pop(QVariant(id)); });
        rows_.push_back(row);
    };
    // The system row's subtitle names the device flagged isDefault. If several are flagged, the
    // last one wins; if none is flagged, there is no subtitle.
    QString systemDevice;
    for (const bridges::AudioDevice& device : list) {
        if (device.isDefault)
            systemDevice = device.description;
    }
    addChoice(QStringLiteral("跟随系统"), QString(),
              systemDevice.isEmpty() ? QString() : QStringLiteral("当前：") + systemDevice);
    for (const bridges::AudioDevice& device : list) addChoice(device.description, device.id, {});
    // A stored choice missing from the list gets a row titled by its id, checked and marked as not
    // connected, so the user still sees the choice.
    if (!chosen_.isEmpty() && !(devices && devices->has(kind_, chosen_)))
        addChoice(chosen_, chosen_, QStringLiteral("未连接，正在使用系统默认设备"));

    QWidget* previous = backButton();
    for (ui::ListRow* row : rows_) {
        setTabOrder(previous, row);
        previous = row;
    }
    // Example: focus on row index 3 of 4, then a device leaves, so 3 rows remain. clamp(3, 0, 2)
    // focuses index 2, the last row.
    if (hadFocus && !rows_.isEmpty())
        rows_.at(std::clamp(focusedIndex, 0, static_cast<int>(rows_.size()) - 1))
            ->setFocus(Qt::OtherFocusReason);
}

}  // namespace orvela::settings
