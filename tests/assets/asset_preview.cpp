/*
 * Paints preview pictures of the assets for a person to inspect, and packs image sequences into an
 * animated PNG. paintSheet lays every asset out on a 900 x 760 logical canvas. contactSheet runs
 * it once on a 1x image and once on a 2x image, so each pixmap is fetched at the painter's device
 * pixel ratio. All dinosaur previews go through drawDino, which draws a shadow and one unsmoothed
 * sheet frame. encodeApng re-encodes each frame with Qt's PNG writer, keeps only the IHDR and IDAT
 * data that splitPng extracts, and rewraps them in APNG chunks whose CRCs crc32 computes.
 */
#include "tests/assets/asset_preview.h"

#include "assets/asset_paths.h"

#include <QBuffer>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <array>
#include <cmath>
#include <stdexcept>

namespace orvela::assets::preview {
namespace {

// The order of this array fixes each dinosaur's row in every preview, and paradeFrames picks its
// sheets by index into it.
const std::array<const char*, 4> kSheets{kDinoDouxSheet, kDinoMortSheet, kDinoTardSheet, kDinoVitaSheet};
// The tool bar's nine icons in the order paintSheet stacks them; index 6, the pen, is drawn as the
// selected button.
const std::array<const char*, 9> kToolIcons{kGalleryAddIcon, kHanziGridIcon,  kFourlinesIcon,
                                            kCircleIcon,     kDashedLineIcon, kSolidLineIcon,
                                            kPenIcon,        kEraserIcon,     kTrashIcon};

const QColor kBoard(0xF4, 0xF4, 0xF0);
const QColor kPttBlue(0x1E, 0x88, 0xFF);

// The pixmap is requested at `logical` size and ratio `dpr`; the test suite checks that ratio 2
// yields the @2x rendering rather than the 1x one scaled up.
QPixmap iconPixmap(const char* path, int logical, qreal dpr) {
    return icon(QString::fromLatin1(path)).pixmap(QSize(logical, logical), dpr);
}

// The font is set on the painter itself, so text drawn later (such as the Login caption) also gets
// 11 px unless the font is changed again.
void label(QPainter& p, const QPointF& at, const QString& text) {
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(QColor(0x3C, 0x3C, 0x43));
    p.drawText(at, text);
}

// One dinosaur frame with its shadow in a 24 x 24 logical box at `box`.
void drawDino(QPainter& p, const QImage& sheet, const QImage& shadow, int frame, const QRectF& box) {
    // Nearest-neighbour sampling keeps the pixel art crisp when a frame is enlarged, and the hint
    // stays off for whatever this painter draws afterwards.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The shadow is drawn first so the frame covers it; the whole shadow image fills the same box
    // as the frame.
    p.drawImage(box, shadow);
    p.drawImage(box, sheet, dinoFrameRect(frame));
}

// The whole sheet in logical pixels; painted once per device pixel ratio.
void paintSheet(QPainter& p) {
    // Coordinates are logical, and on the 2x image the painter's ratio doubles them, so both
    // passes produce the same layout.
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(0, 0, 900, 760), Qt::white);
    p.fillRect(QRectF(0, 0, 90, 760), kBoard);

    // The tool bar as the board shows it: translucent black panel, one selected button, icons at 20.
    const qreal dpr = p.device()->devicePixelRatioF();
    // Height is nine 42 px buttons, eight 4 px gaps and 4 px padding at top and bottom: 378 + 32 +
    // 8 = 418.
    QRectF bar(20, 16, 50, 9 * 42 + 8 * 4 + 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 178));
    p.drawRoundedRect(bar, 12, 12);
    for (int i = 0; i < int(kToolIcons.size()); ++i) {
        // The 46 px step is one button plus one gap, so the ninth button ends at 4 + 8 * 46 + 42 =
        // 414, leaving 4 px inside the 418 px bar.
        const QRectF button(bar.left() + 4, bar.top() + 4 + i * 46, 42, 42);
        const bool selected = i == 6;
        if (selected) {
            p.setBrush(QColor(0, 0, 0, 77));
            p.drawRoundedRect(button, 8, 8);
        }
        // Unselected icons are dimmed to 80 %, and opacity is reset right after so the next
        // button's background is not dimmed too.
        p.setOpacity(selected ? 1.0 : 0.8);
        p.drawPixmap(QRectF(button.center() - QPointF(10, 10), QSizeF(20, 20)),
                     iconPixmap(kToolIcons[i], 20, dpr), QRectF());
        p.setOpacity(1.0);
    }
    // The disabled state dims the whole button to 40 %, panel and icon alike.
    p.setOpacity(0.4);
    p.setBrush(QColor(0, 0, 0, 178));
    p.drawRoundedRect(QRectF(20, 460, 50, 50), 12, 12);
    p.drawPixmap(QRectF(35, 475, 20, 20), iconPixmap(kPenIcon, 20, dpr), QRectF());
    p.setOpacity(1.0);
    label(p, QPointF(14, 530), QStringLiteral("disabled"));

    // Sign-in button: person glyph on a dark pill; copy button on a navigation bar.
    p.setBrush(QColor(0, 0, 0, 140));
    p.drawRoundedRect(QRectF(110, 16, 90, 34), 17, 17);
    p.drawPixmap(QRectF(122, 23, 20, 20), iconPixmap(kPersonIcon, 20, dpr), QRectF());
    p.setPen(Qt::white);
    p.drawText(QRectF(146, 16, 50, 34), Qt::AlignVCenter, QStringLiteral("Login"));
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(220, 16, 160, 44), QColor(0xF9, 0xF9, 0xF9));
    // A half-pixel hairline on the bar's bottom edge; on the 2x pass it covers exactly one device
    // row.
    p.fillRect(QRectF(220, 59.5, 160, 0.5), QColor(0x3C, 0x3C, 0x43, 74));
    p.drawPixmap(QRectF(350, 28, 20, 20), iconPixmap(kCopyIcon, 20, dpr), QRectF());

    // Push-to-talk disc with its ring and the wave; the danger icon on the grouped background.
    const QPointF ptt(160, 130);
    // A translucent ring 4 px wider than the disc drawn over it.
    p.setBrush(QColor(0x1E, 0x88, 0xFF, 70));
    p.drawEllipse(ptt, 48, 48);
    // The gradient centre sits up and to the left of the disc's centre, so the lighter stop falls
    // on that side.
    QRadialGradient disc(ptt - QPointF(12, 14), 60);
    disc.setColorAt(0, kPttBlue.lighter(125));
    disc.setColorAt(1, kPttBlue.darker(115));
    p.setBrush(disc);
    p.drawEllipse(ptt, 44, 44);
    p.drawPixmap(QRectF(ptt - QPointF(20, 20), QSizeF(40, 40)),
                 iconPixmap(kWaveformIcon, kWaveformIconSize, dpr), QRectF());
    p.fillRect(QRectF(230, 80, 100, 100), QColor(0xF2, 0xF2, 0xF7));
    p.drawPixmap(QRectF(256, 106, 48, 48), iconPixmap(kDangerIcon, kDangerIconSize, dpr), QRectF());

    // The default avatar cropped round at the screens' sizes, and square.
    const QPixmap avatar = iconPixmap(kDefaultAvatar, kDefaultAvatarSize, dpr);
    // x advances by each size plus 14 px, giving the left edges 110, 182 and 238.
    qreal x = 110;
    for (int size : {58, 42, 30}) {
        QPainterPath circle;
        circle.addEllipse(QRectF(x, 200, size, size));
        // save/restore limits the clip and the smoothing hint to this one avatar; without restore,
        // the clip would hide everything drawn later outside this circle.
        p.save();
        p.setClipPath(circle);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(QRectF(x, 200, size, size), avatar, QRectF());
        p.restore();
        x += size + 14;
    }
    p.drawPixmap(QRectF(290, 196, 120, 120), avatar, QRectF());
    label(p, QPointF(110, 266), QStringLiteral("avatar 58 / 42 / 30, square 120"));

    // The about page's application icon, then the window icon at each size in device pixels.
    p.drawPixmap(QRectF(110, 274, 60, 60), iconPixmap(kSplashIcon, kSplashIconSize, dpr), QRectF());
    x = 110;
    // App icon sizes are in device pixels, so dividing by dpr shows each one at its true pixel
    // count; for example, a 32 px icon spans 32 logical px at 1x and 16 at 2x.
    for (int size : kAppIconSizes) {
        const QImage icon(appIconPath(size));
        p.drawImage(QRectF(x, 340, size / dpr, size / dpr), icon);
        x += size / dpr + 8;
    }

    // Dinosaurs: every frame of every sheet, then the running frames over their shadow, enlarged 3 times.
    const QImage shadow(QString::fromLatin1(kDinoShadow));
    // Sheet d gets a row of small frames at y = 630 + 28 d and a row of enlarged running frames at
    // y = 16 + 74 d.
    for (int d = 0; d < int(kSheets.size()); ++d) {
        const QImage sheet(QString::fromLatin1(kSheets[d]));
        // The 25 px step leaves a 1 px gap between the 24 px boxes.
        for (int f = 0; f < kDinoFrameCount; ++f)
            drawDino(p, sheet, shadow, f, QRectF(110 + f * 25, 630 + d * 28, 24, 24));
        // Enlarged boxes are 72 px with a 78 px step, so they sit 6 px apart.
        for (int f = 0; f < kDinoRunFrameCount; ++f)
            drawDino(p, sheet, shadow, kDinoRunFirstFrame + f, QRectF(400 + f * 78, 16 + d * 74, 72, 72));
    }
    label(p, QPointF(400, 318), QStringLiteral("running frames 4-8 (x3)"));
    label(p, QPointF(110, 624), QStringLiteral("all 24 frames"));
}

// The CRC of a PNG chunk (ISO 3309, as zlib computes it).
quint32 crc32(const QByteArray& data) {
    // The 256-entry table is built on the first call only; each entry is one byte value run
    // through eight shift-and-xor steps.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // The register starts as all ones and is inverted at the end, so an empty input yields 0.
    quint32 c = 0xFFFFFFFFu;
    // The low byte of the register, mixed with the next input byte, picks a table entry; the
    // register then shifts right by eight.
    for (char byte : data) c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// PNG stores multi-byte integers big-endian; each helper writes into a zero-filled buffer of
// exactly that width.
QByteArray be32(quint32 value) {
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray be16(quint16 value) {
    QByteArray out(2, '\0');
    qToBigEndian(value, out.data());
    return out;
}

// The length field counts the data only, while the CRC covers type and data but not the length; an
// empty IEND therefore takes 4 + 4 + 0 + 4 = 12 bytes.
QByteArray chunk(const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    return be32(quint32(data.size())) + body + be32(crc32(body));
}

struct PngParts {
    QByteArray header;  // IHDR data
    QByteArray data;    // IDAT data, concatenated
};

// Lets Qt encode the image, then walks the chunks it wrote, keeping the IHDR data and the IDAT
// payloads so encodeApng can rewrap them.
PngParts splitPng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Frames are converted to one pixel format before encoding; encodeApng still rejects any frame
    // whose IHDR differs from the first.
    if (!image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG"))
        throw std::runtime_error("PNG encoding failed");
    PngParts parts;
    // Starts after the 8-byte signature; each chunk has 12 bytes of length, type and CRC around
    // its data, so fewer than 12 remaining bytes ends the walk.
    for (qsizetype at = 8; at + 12 <= bytes.size();) {
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
        const QByteArray type = bytes.mid(at + 4, 4);
        // The IDAT payloads together form one compressed stream, so they are simply joined; IEND
        // and any other chunks are dropped.
        const QByteArray data = bytes.mid(at + 8, length);
        if (type == "IHDR")
            parts.header = data;
        else if (type == "IDAT")
            parts.data += data;
        // Moves past the length, type, data and CRC to the next chunk.
        at += 12 + length;
    }
    return parts;
}

}  // namespace

QImage contactSheet() {
    const QSize logical(900, 760);
    // Both renderings share the logical size; the second has twice the pixels and ratio 2, so
    // paintSheet's logical coordinates fill it.
    QImage one(logical, QImage::Format_ARGB32_Premultiplied);
    QImage two(logical * 2, QImage::Format_ARGB32_Premultiplied);
    two.setDevicePixelRatio(2);
    // Each painter is destroyed at the end of its iteration, so painting is finished before the
    // images are copied below.
    for (QImage* image : {&one, &two}) {
        QPainter p(image);
        paintSheet(p);
    }
    // Width holds the 1x copy (900), a 16 px grey gap and the 2x copy (1800), 2716 px in all;
    // height fits the 2x copy at 1520.
    QImage sheet(QSize(logical.width() * 3 + 16, logical.height() * 2), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0x8E, 0x8E, 0x93));
    QPainter p(&sheet);
    p.drawImage(QPoint(0, 0), one);
    // With its ratio reset to 1, the 2x image is drawn at its full 1800 x 1520 pixels instead of
    // shrinking to 900 x 760.
    two.setDevicePixelRatio(1);
    p.drawImage(QPoint(logical.width() + 16, 0), two);
    return sheet;
}

QImage runCycleStrip(int scale) {
    // cell is one enlarged frame; a 24 px frame at scale 8, for example, gives 192 px.
    const int cell = kDinoFrameSize * scale;
    // Columns are running frames and rows are dinosaurs, with 8 px of margin around and between
    // the cells.
    QImage strip(QSize(kDinoRunFrameCount * (cell + 8) + 8, int(kSheets.size()) * (cell + 8) + 8),
                 QImage::Format_ARGB32_Premultiplied);
    strip.fill(QColor(0xEE, 0xF2, 0xF7));
    QPainter p(&strip);
    const QImage shadow(QString::fromLatin1(kDinoShadow));
    for (int d = 0; d < int(kSheets.size()); ++d) {
        const QImage sheet(QString::fromLatin1(kSheets[d]));
        // Each cell is placed at 8 + index * (cell + 8) on both axes.
        for (int f = 0; f < kDinoRunFrameCount; ++f)
            drawDino(p, sheet, shadow, kDinoRunFirstFrame + f,
                     QRectF(8 + f * (cell + 8), 8 + d * (cell + 8), cell, cell));
    }
    return strip;
}

QList<QImage> runCycleFrames(int scale) {
    const int cell = kDinoFrameSize * scale;
    const QImage shadow(QString::fromLatin1(kDinoShadow));
    QList<QImage> frames;
    for (int f = 0; f < kDinoRunFrameCount; ++f) {
        // The strip turned sideways: each image holds one running frame for all four dinosaurs in
        // a row, and every image has the same size, as encodeApng requires.
        QImage frame(QSize(int(kSheets.size()) * (cell + 8) + 8, cell + 16),
                     QImage::Format_ARGB32_Premultiplied);
        frame.fill(QColor(0xEE, 0xF2, 0xF7));
        QPainter p(&frame);
        // Each dinosaur's sheet is loaded again for every frame image.
        for (int d = 0; d < int(kSheets.size()); ++d)
            drawDino(p, QImage(QString::fromLatin1(kSheets[d])), shadow, kDinoRunFirstFrame + f,
                     QRectF(8 + d * (cell + 8), 8, cell, cell));
        frames.append(frame);
    }
    return frames;
}

// Each frame shows all six walkers at one moment of the 8 s walk.
QList<QImage> paradeFrames(int scale, int stepMs) {
    const QSizeF panel(160, 40);
    const QImage shadow(QString::fromLatin1(kDinoShadow));
    QList<QImage> sheets;
    const std::array<int, 6> order{0, 2, 1, 3, 3, 0};  // a fixed stand-in for the two shuffles
    // Six walkers come from four sheets, so some sheets repeat; sheets[i] belongs to walker i.
    for (int d : order) sheets.append(QImage(QString::fromLatin1(kSheets[d])));
    QList<QImage> frames;
    // One loop lasts 8000 ms; with stepMs 100 that gives 80 frames at 0, 100, ..., 7900, and 8000
    // is left out because it equals 0.
    for (int ms = 0; ms < 8000; ms += stepMs) {
        QImage frame((panel * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        // The painter works in panel units; drawDino turns smoothing off, so the dinosaurs grow as
        // hard pixels while the panel's corners stay antialiased.
        p.scale(scale, scale);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF2, 0xF2, 0xF7));
        p.drawRoundedRect(QRectF(QPointF(0, 0), panel), 12, 12);
        // t is the position in the 8 s walk, while the legs cycle every 1500 ms.
        const double t = ms / 8000.0;
        // For example, at ms 2000 the fmod gives 0.333, and with five running frames floor(1.67) =
        // 1, so the second running frame is shown.
        const int frameNo =
            kDinoRunFirstFrame + int(std::floor(kDinoRunFrameCount * std::fmod(ms / 1500.0, 1.0)));
        for (int i = 0; i < 6; ++i) {
            // Walkers are spaced one sixth of the loop apart and wrap around at 1.
            const double phase = std::fmod(t + i / 6.0, 1.0);
            // x runs from -24, just off the left edge, to 160 + 48 - 24 = 184, just off the right
            // edge; y centres the 24 px box in the 40 px panel.
            drawDino(p, sheets[i], shadow, frameNo,
                     QRectF(phase * (panel.width() + 48) - 24, (panel.height() - 24) / 2, 24, 24));
        }
        frames.append(frame);
    }
    return frames;
}

QByteArray encodeApng(const QList<QImage>& frames, int delayMs) {
    if (frames.isEmpty())
        throw std::invalid_argument("no frames");
    // The signature comes first, then IHDR, which must precede acTL.
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    const PngParts first = splitPng(frames.first());
    out += chunk("IHDR", first.header);
    // acTL holds the frame count and a play count of 0, which means loop forever.
    out += chunk("acTL", be32(quint32(frames.size())) + be32(0));
    // fcTL and fdAT share one sequence counter: frame 0's fcTL takes 0, and each later frame takes
    // one number for its fcTL and the next for its fdAT, so frame 1 uses 1 and 2.
    quint32 sequence = 0;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const PngParts parts = i == 0 ? first : splitPng(frames.at(i));
        // Every frame is full size at offset 0, so its IHDR must equal the first frame's; any
        // other size or pixel format stops the encoding.
        if (parts.header != first.header)
            throw std::invalid_argument("frames differ in size or format");
        const QImage& image = frames.at(i);
        // Fields are sequence, width, height, x and y offsets, then a delay of delayMs / 1000
        // seconds.
        QByteArray control = be32(sequence++) + be32(quint32(image.width())) + be32(quint32(image.height())) +
                             be32(0) + be32(0) + be16(quint16(delayMs)) + be16(1000);
        control += char(1);  // dispose to transparent
        control += char(0);  // replace
        out += chunk("fcTL", control);
        // The first frame's data stays in IDAT, so decoders without APNG support show it; later
        // frames go in fdAT, which is IDAT data behind a sequence number.
        if (i == 0)
            out += chunk("IDAT", parts.data);
        else
            out += chunk("fdAT", be32(sequence++) + parts.data);
    }
    out += chunk("IEND", QByteArray());
    return out;
}

}  // namespace orvela::assets::preview
