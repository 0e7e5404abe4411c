/*
 * Loads and shows a round avatar. setAddress accepts only http(s) addresses: it serves a picture
 * from the process-wide cache, or starts a GET through the injected NetworkGet and waits for
 * finishLoad. Only the newest reply is kept in reply_. A superseded reply, or one left when the
 * widget is destroyed, is disconnected and aborted, so a late answer cannot overwrite a newer
 * address. setShown is the single place the state changes, and paintEvent draws the picture or the
 * default avatar clipped to a centred circle.
 */
#include "app/ui/avatar.h"

#include "app/ui/ui_accessibility.h"
#include "app/ui/ui_style.h"
#include "assets/asset_paths.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>

#include <chrono>

namespace orvela::ui {
namespace {

// Decoded pictures by address, for the life of the process. Avatars are small and few; the
// cap only guards against a pathological number of addresses.
constexpr qsizetype kCacheLimit = 128;

// Function-local static, so the cache is created on first use and shared by every Avatar.
QHash<QString, QImage>& cache() {
    static QHash<QString, QImage> pictures;
    return pictures;
}

// Auto-transform applies the orientation stored in the picture before it is cached.
QImage decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();  // null when the bytes are not a picture
}

}  // namespace

// manager is called on every request, not once, so each GET uses whatever manager it returns at
// that moment. The time limit is kAvatarTimeout converted to whole milliseconds.
NetworkGet networkGet(std::function<QNetworkAccessManager*()> manager, QSslConfiguration tls) {
    return [manager = std::move(manager), tls = std::move(tls)](const QUrl& url) -> QNetworkReply* {
        QNetworkRequest request(url);
        request.setSslConfiguration(tls);
        request.setTransferTimeout(
            static_cast<int>(std::chrono::milliseconds(style::kAvatarTimeout).count()));
        return manager()->get(request);
    };
}

Avatar::Avatar(NetworkGet get, int side, QWidget* parent)
    : QWidget(parent), get_(std::move(get)), side_(side > 0 ? side : style::kAvatarSide) {
    ensureAccessibleFactory();
    setAccessibleName(QStringLiteral("头像"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Disconnecting first keeps the finished signal, which abort can emit, from reaching finishLoad on
// a widget being destroyed.
Avatar::~Avatar() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

QImage Avatar::defaultPicture() {
    // The larger rendering, scaled down smoothly to the avatar's size on any screen.
    static const QImage picture = [] {
        const QString path = QString::fromLatin1(assets::kDefaultAvatar);
        const QImage large(assets::highDpiPath(path));
        return large.isNull() ? QImage(path) : large;
    }();
    return picture;
}

void Avatar::clearCache() {
    cache().clear();
}

// The same address returns early unless the last attempt fell back, so setting it again retries a
// failed load.
void Avatar::setAddress(const QString& address) {
    if (address == address_ && shown_ != Shown::fallback)
        return;
    address_ = address;
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
    // StrictMode makes a malformed address invalid instead of tolerating it, which sends it to the
    // fallback below.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only web addresses: a file or resource address from a user record must not read local files.
    if (address.isEmpty() || !url.isValid() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        setShown(Shown::fallback);
        return;
    }
    // A cache hit shows at once, with no request and no loading state.
    if (const auto cached = cache().constFind(address); cached != cache().constEnd()) {
        setShown(Shown::picture, *cached);
        return;
    }
    setShown(Shown::loading);
    // A missing getter or a null reply falls back immediately, because no finished signal would
    // ever arrive.
    reply_ = get_ ? get_(url) : nullptr;
    if (!reply_) {
        setShown(Shown::fallback);
        return;
    }
    QNetworkReply* reply = reply_;
    // The reply is captured by value so finishLoad can tell it apart from a newer reply_.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishLoad(reply); });
}

// Every reply is released, even a stale one. Only the reply still held in reply_ may change what
// is shown.
void Avatar::finishLoad(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != reply_)
        return;
    reply_ = nullptr;
    // Only a 2xx status counts. A missing status reads as 0, and the body of, say, a 404 is never
    // decoded; both give the fallback.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QImage picture = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300
                               ? decode(reply->readAll())
                               : QImage();
    if (picture.isNull()) {
        setShown(Shown::fallback);
        return;
    }
    // At the cap the whole cache is dropped, not one entry. With 128 pictures stored, the next
    // load empties it and leaves only that one.
    if (cache().size() >= kCacheLimit)
        cache().clear();
    cache().insert(address_, picture);
    setShown(Shown::picture, picture);
}

// picture_ is replaced and repainted on every call, but shownChanged fires only when the state
// differs, so moving from one picture to another emits nothing.
void Avatar::setShown(Shown shown, QImage picture) {
    picture_ = std::move(picture);
    const bool changed = shown != shown_;
    shown_ = shown;
    update();
    if (changed)
        Q_EMIT shownChanged(shown);
}

void Avatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal side = std::min(width(), height());
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);
    // Loading and fallback both paint the default picture. The grey disc appears only if even that
    // could not be read.
    const QImage& picture = shown_ == Shown::picture ? picture_ : defaultPicture();
    if (picture.isNull()) {
        painter.fillRect(circle, style::kDisabledFill);
        return;
    }
    // Cover the circle: crop the longer side of the picture to a centred square.
    const int square = std::min(picture.width(), picture.height());
    const QRect source((picture.width() - square) / 2, (picture.height() - square) / 2, square, square);
    painter.drawImage(circle, picture, source);
}

}  // namespace orvela::ui
