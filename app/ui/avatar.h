#pragma once
// The round user picture. It loads an http(s) address through the application's network
// access (so the extra CA of the deployment applies), keeps decoded pictures per address in
// memory for the whole process, and shows the default avatar for an empty address, a failed
// request or bytes that are not a picture.
//
//   auto* avatar = new Avatar(ui::networkGet(services.networkManager, services.tls), 42, header);
//   avatar->setAddress(user.avatarUrl);
//
// Thread contract: UI thread only. A reply still running when the avatar goes is aborted.

#include <QImage>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>
#include <QWidget>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace orvela::ui {

// Starts a GET of an address; the caller owns the reply.
using NetworkGet = std::function<QNetworkReply*(const QUrl&)>;

// A GET through `manager()` with the given TLS configuration and the avatar's time limit.
[[nodiscard]] NetworkGet networkGet(std::function<QNetworkAccessManager*()> manager, QSslConfiguration tls);

class Avatar final : public QWidget {
    Q_OBJECT
public:
    enum class Shown { fallback, loading, picture };

    explicit Avatar(NetworkGet get, int side = 0, QWidget* parent = nullptr);  // 0: 42 px
    ~Avatar() override;

    void setAddress(const QString& address);
    [[nodiscard]] QString address() const { return address_; }
    [[nodiscard]] Shown shown() const { return shown_; }

    [[nodiscard]] QSize sizeHint() const override { return {side_, side_}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

    // The default picture, from the assets.
    [[nodiscard]] static QImage defaultPicture();
    // Forgets every cached picture (tests).
    static void clearCache();

Q_SIGNALS:
    void shownChanged(Avatar::Shown shown);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setShown(Shown shown, QImage picture = {});
    void finishLoad(QNetworkReply* reply);

    NetworkGet get_;
    int side_;
    QString address_;
    QImage picture_;
    Shown shown_ = Shown::fallback;
    QPointer<QNetworkReply> reply_;
};

}  // namespace orvela::ui
