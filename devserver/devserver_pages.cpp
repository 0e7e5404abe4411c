/*
 * Builds the service's HTML pages from one shared template and draws avatar images. page wraps a
 * title and a body fragment in a complete document: the title serves as both the head title and
 * the heading, and a fixed footer note follows the body. The three page functions only supply
 * their fixed text. avatarPng paints a face on a disc of the requested colour and encodes it as
 * PNG bytes in memory.
 */
#include "devserver/devserver_pages.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace orvela::devserver {

namespace {
// The parts are joined as raw bytes with no escaping, so title and body must already be valid
// HTML. The declared utf-8 charset holds only if the literals are UTF-8 encoded.
QByteArray page(const char* title, const char* body) {
    return QByteArrayLiteral(
               "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>") +
           title +
           QByteArrayLiteral(
               "</title>\n<style>body{font-family:sans-serif;max-width:720px;margin:2em auto;padding:0 1em;"
               "line-height:1.7;color:#222}h1{font-size:1.6em}h2{font-size:1.2em;margin-top:1.6em}</style>\n"
               "</head>\n<body>\n<h1>") +
           title + QByteArrayLiteral("</h1>\n") + body +
           QByteArrayLiteral("\n<p>本页面由本地课程服务提供，仅供开发与测试使用。</p>\n</body>\n</html>\n");
}
}  // namespace

QByteArray termsPage() {
    return page(
        "用户服务协议",
        "<p>欢迎使用 Orvela。在使用本服务前，请家长与孩子一起仔细阅读本协议。</p>\n"
        "<h2>一、服务内容</h2>\n<p>Orvela "
        "提供由人工智能扮演学生、孩子扮演老师的语音互动课堂，包括白板讲解与语音对话。</p>\n"
        "<h2>二、账号</h2>\n<p>用户使用手机号登录。请妥善保管验证码和密码，不要告诉他人。</p>\n"
        "<h2>三、课程</h2>\n<p>正式课程按课程计划进行；课程余额不足时无法进入课堂。试听课程仅限一次。</p>\n"
        "<h2>四、行为规范</h2>\n<p>请文明使用课堂，不要上传与学习无关或违法的内容。</p>\n"
        "<h2>五、协议变更</h2>\n<p>协议更新时我们会在应用内提示，继续使用即表示同意更新后的协议。</p>");
}

QByteArray privacyPage() {
    return page(
        "隐私政策",
        "<p>我们重视孩子和家长的隐私。本政策说明我们收集哪些信息以及如何使用。</p>\n"
        "<h2>一、我们收集的信息</h2>\n<p>手机号、课堂中的语音和白板图片、设备与诊断信息。</p>\n"
        "<h2>二、信息的使用</"
        "h2>\n<p>语音与白板图片仅用于课堂中人工智能的回应；诊断信息仅在您确认上传后用于排查问题。</p>\n"
        "<h2>三、信息的保存</h2>\n<p>登录凭据保存在设备的系统安全存储中，不会以明文形式保存。</p>\n"
        "<h2>四、儿童隐私</h2>\n<p>我们仅在监护人同意的情况下为儿童提供服务，监护人可随时注销账号。</p>\n"
        "<h2>五、联系我们</h2>\n<p>如有疑问，请通过应用内的设置页面联系我们。</p>");
}

QByteArray wechatPage() {
    return page("在微信中打开", "<p>请在已安装 Orvela 的设备上打开此链接，以返回应用继续登录。</p>");
}

QByteArray avatarPng(const QString& color) {
    // The transparent fill leaves the corners outside the 128-pixel disc see-through, and every
    // coordinate below assumes this size.
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that painting has ended before the image is
        // encoded below.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // A colour that does not parse, such as "#12", falls back to the fixed blue background.
        p.setBrush(QColor::fromString(color).isValid() ? QColor::fromString(color)
                                                       : QColor(0x4A, 0x90, 0xE2));
        p.drawEllipse(QRectF(0, 0, 128, 128));
        p.setBrush(QColor(0xFF, 0xE0, 0xBD));
        // The face oval spans 24 to 104 across and 22 to 106 down, which leaves a rim of the
        // background colour.
        p.drawEllipse(QRectF(24, 22, 80, 84));
        p.setBrush(QColor(0x33, 0x33, 0x33));
        p.drawEllipse(QRectF(46, 54, 9, 11));
        p.drawEllipse(QRectF(73, 54, 9, 11));
        // The smile is a quadratic curve from (50,80), pulled down by the control point (64,94),
        // ending at (78,80). The brush is cleared first so only the stroke is drawn.
        QPainterPath smile;
        smile.moveTo(50, 80);
        smile.quadTo(64, 94, 78, 80);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0xC0, 0x39, 0x2B), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(smile);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

}  // namespace orvela::devserver
