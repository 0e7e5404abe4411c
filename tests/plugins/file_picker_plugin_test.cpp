// The file picker behind the application's image picker: the real file dialog driven as a user
// would, and files that cannot be taken, through a scripted chooser.
#include "app/bridges/desktop_services.h"
#include "app/bridges/method_channel_result.h"
#include "plugins/file_picker/file_picker.h"
#include "plugins/file_picker/file_picker_plugin_c_api.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace orvela::bridges {
namespace {

using orvela::testing::run;

// Waits for the picker's modal file dialog and hands it to `act`.
class DialogDriver {
public:
    // The dialog only appears once pickImage() is running, so the driver polls every 10 ms for the
    // active modal widget.
    explicit DialogDriver(std::function<void(QFileDialog*)> act) : act_(std::move(act)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                // Stopping the timer before acting makes act_ run once per driver, even if the
                // dialog stays modal for a moment after it.
                timer_.stop();
                act_(dialog);
            }
        });
        timer_.start(10);
    }

private:
    std::function<void(QFileDialog*)> act_;
    // Declared after act_, so it is destroyed first and can no longer fire into a destroyed
    // callable.
    QTimer timer_;
};

class FilePickerPluginTest : public ::testing::Test {
protected:
    // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // returning void. The non-ASCII name means the expected path and file name also exercise
    // non-Latin text.
    QString writePicture() const {
        QImage image(4, 3, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const QString path = dir.filePath(QStringLiteral("画.png"));
        EXPECT_TRUE(image.save(path));
        return path;
    }

    orvela::testing::RunningEngine engine;
    // Destroyed before engine, so the temporary files go away while the engine still exists.
    QTemporaryDir dir;
};

TEST_F(FilePickerPluginTest, TheFileDialogAnswersWithThePicturesPathAndBytes) {
    // The plug-in's own registration is used, so pickImage() opens a real QFileDialog.
    FilePickerPluginRegisterWithRegistrar(engine.engine->registrar("FilePickerPlugin"));
    const QString path = writePicture();
    const FilePicker picker(engine.context->messenger);

    // The driver must exist before run() starts, because the dialog opens while run() processes
    // events.
    DialogDriver choose([&](QFileDialog* dialog) {
        dialog->selectFile(path);
        // QFileDialog declares accept() protected; calling it through QDialog reaches the same
        // override by virtual dispatch.
        static_cast<QDialog*>(dialog)->accept();  // what the "Open" button does
    });
    const auto picked = run(picker.pickImage());
    ASSERT_TRUE(picked) << picked.error()->toString().toStdString();
    ASSERT_TRUE(picked.value().has_value());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(*picked.value(), (PickedFile{path, QStringLiteral("画.png"), file.readAll()}));

    // Rejecting is not an error: the result succeeds with an empty optional.
    DialogDriver cancel([](QFileDialog* dialog) { dialog->reject(); });
    const auto cancelled = run(picker.pickImage());
    ASSERT_TRUE(cancelled) << cancelled.error()->toString().toStdString();
    EXPECT_FALSE(cancelled.value().has_value());
}

TEST_F(FilePickerPluginTest, FilesThatCannotBeTakenAreErrors) {
    const QString tooLarge = dir.filePath(QStringLiteral("huge.png"));
    {
        QFile file(tooLarge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte over 20 MiB, the smallest size that is over the limit.
        ASSERT_TRUE(file.resize(20 * 1024 * 1024 + 1));  // sparse: no 20 MB written
    }
    // A directory with an image name, so only reading it can fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.png")));
    struct Case {
        const char* name;
        QString path;
        const char* code;
    };
    const Case cases[] = {
        {"gone since it was chosen", dir.filePath(QStringLiteral("gone.png")), "READ_FAILED"},
        {"a folder", dir.filePath(QStringLiteral("folder.png")), "READ_FAILED"},
        {"over 20 MB", tooLarge, "FILE_TOO_LARGE"},
    };
    QString chosen;
    // The scripted chooser ignores the parent widget and returns whatever chosen holds when it is
    // called, so each loop turn picks that case's path.
    file_picker::registerFilePicker(engine.registrar("FilePickerPlugin"),
                                    [&chosen](QWidget*) { return chosen; });
    const FilePicker picker(engine.context->messenger);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chosen = c.path;
        const auto picked = run(picker.pickImage());
        // ASSERT stops the whole test at the first case that wrongly succeeds.
        ASSERT_FALSE(picked);
        // errorAs gives null for an error of another type, which the next line reports with its
        // text.
        const auto platform = errorAs<PlatformException>(picked.error());
        ASSERT_NE(platform, nullptr) << picked.error()->toString().toStdString();
        EXPECT_EQ(platform->code(), QLatin1String(c.code));
    }
}

}  // namespace
}  // namespace orvela::bridges
