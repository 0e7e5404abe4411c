#pragma once
// The board's pictures: a picked picture copied into the picture folder under a new name, and
// the decoded pixels of every picture that the board or its history shows, so that undoing a
// removal shows a picture again at once instead of reading its file.
//
//   Result<QString> name = pictures.copyIn(picked);
//   Result<QImage> image = co_await pictures.decode(name.value());  // then, if still wanted:
//   pictures.hold(name.value(), image.value());
//   pictures.releaseAllBut(namesStillShown);
//
// Thread contract: UI thread; the picture files must outlive it.

#include "app/board/board_picture_files.h"
#include "app/board/image_picker.h"
#include "app/shell/result.h"

#include <QImage>
#include <QString>

#include <QCoroTask>

#include <cstddef>
#include <map>
#include <optional>
#include <set>

namespace orvela::board {

// A picture could not be put on the board: the copy failed, or the board broke an invariant.
class BoardImageFailure final : public Failure {
public:
    explicit BoardImageFailure(QString message) : message_(std::move(message)) {}
    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] QString toString() const override { return message_; }

private:
    QString message_;
};

class BoardPictures {
public:
    explicit BoardPictures(BoardPictureFiles& files) : files_(files) {}
    BoardPictures(const BoardPictures&) = delete;
    BoardPictures& operator=(const BoardPictures&) = delete;

    // Writes the picked bytes into the picture folder as "<ms since epoch>_<6 digits><ext>",
    // the extension taken from the picked file's own name; returns the new file's name.
    [[nodiscard]] Result<QString> copyIn(const PickedImage& picked) const;
    // Decodes a picture of the folder (the picture files log a failure). Not held: the caller
    // holds it once it knows the picture is still wanted.
    [[nodiscard]] QCoro::Task<Result<QImage>> decode(QString fileName) const {
        return files_.loadImage(std::move(fileName));
    }

    void hold(const QString& fileName, QImage image) { held_.insert_or_assign(fileName, std::move(image)); }
    // A held picture; none when it was never held or has been let go.
    [[nodiscard]] std::optional<QImage> find(const QString& fileName) const;
    // Lets go of every held picture whose name is not in `used`.
    void releaseAllBut(const std::set<QString>& used);
    [[nodiscard]] std::size_t heldCount() const { return held_.size(); }

private:
    BoardPictureFiles& files_;
    std::map<QString, QImage> held_;
};

}  // namespace orvela::board
