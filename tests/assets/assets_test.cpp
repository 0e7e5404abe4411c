// Every asset the screens name: present in the resources, of the size its use needs, with a 2x rendering
// where the screens scale it, and looking the way its place needs (white glyphs on transparency, opaque
// avatar, 24 square frames per sprite sheet). Also writes the contact sheet and the running-cycle previews.

#include "assets/asset_paths.h"
#include "tests/assets/asset_preview.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace orvela::assets {
namespace {

// Selects the checks in LooksTheWayItsPlaceNeeds; whiteGlyph also gets every glyph check through
// the fallthrough.
enum class Look {
    whiteGlyph,  // white on transparency, tinted or dimmed by the screen
    glyph,       // one colour on transparency
    picture,     // any colours, transparent margin allowed
    opaque,      // fills its whole square (cropped round by the screens)
};

// One parameter of the asset tests: resource path, expected 1x edge length in pixels, and required
// look.
struct ImageRule {
    const char* path;
    int logicalSize;
    Look look;
};

// gtest prints a parameter with PrintTo, so failures name the asset path instead of dumping the
// struct's bytes.
void PrintTo(const ImageRule& rule, std::ostream* os) {
    *os << rule.path;
}

// Each row becomes an instance of both ImageAssetTest cases.
const ImageRule kImageRules[] = {
    {kGalleryAddIcon, kToolIconSize, Look::whiteGlyph},   {kHanziGridIcon, kToolIconSize, Look::whiteGlyph},
    {kFourlinesIcon, kToolIconSize, Look::whiteGlyph},    {kCircleIcon, kToolIconSize, Look::whiteGlyph},
    {kDashedLineIcon, kToolIconSize, Look::whiteGlyph},   {kSolidLineIcon, kToolIconSize, Look::whiteGlyph},
    {kPenIcon, kToolIconSize, Look::whiteGlyph},          {kEraserIcon, kToolIconSize, Look::whiteGlyph},
    {kTrashIcon, kToolIconSize, Look::whiteGlyph},        {kPersonIcon, kSmallIconSize, Look::whiteGlyph},
    {kWaveformIcon, kWaveformIconSize, Look::whiteGlyph}, {kCopyIcon, kSmallIconSize, Look::glyph},
    {kDangerIcon, kDangerIconSize, Look::picture},        {kSplashIcon, kSplashIconSize, Look::picture},
    {kDefaultAvatar, kDefaultAvatarSize, Look::opaque},
};

// Converting to ARGB32 lets pixel() and comparisons behave the same whatever format the file
// decodes to; a missing file gives a null image, which tests check before anything else.
QImage load(const QString& path) {
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// Share of pixels that are mostly opaque.
double coverage(const QImage& image) {
    // Counts pixels with alpha of at least 128; for example, 100 such pixels out of 400 gives
    // 0.25.
    int solid = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) solid += qAlpha(image.pixel(x, y)) >= 128;
    return double(solid) / (image.width() * image.height());
}

class ImageAssetTest : public ::testing::TestWithParam<ImageRule> {};

// Loads the 1x and @2x files directly, then checks that icon() hands out exactly those pixels at
// ratios 1 and 2.
TEST_P(ImageAssetTest, IsSquareAndHasTwiceAsLargeRendering) {
    const ImageRule& rule = GetParam();
    const QImage image = load(QString::fromLatin1(rule.path));
    ASSERT_FALSE(image.isNull()) << "missing from the resources";
    EXPECT_EQ(image.size(), QSize(rule.logicalSize, rule.logicalSize));
    const QImage large = load(highDpiPath(QString::fromLatin1(rule.path)));
    ASSERT_FALSE(large.isNull()) << "no @2x rendering";
    EXPECT_EQ(large.size(), image.size() * 2);

    // What the screens get on a normal and on a HiDPI display (this test runs at ratio 1).
    const QIcon both = icon(QString::fromLatin1(rule.path));
    const QSize logical(rule.logicalSize, rule.logicalSize);
    // Exact equality shows that no rescaling happens at ratio 1.
    EXPECT_EQ(both.pixmap(logical, 1.0).toImage().convertToFormat(QImage::Format_ARGB32), image);
    const QPixmap sharp = both.pixmap(logical, 2.0);
    EXPECT_EQ(sharp.toImage().convertToFormat(QImage::Format_ARGB32), large);
    // At ratio 2 the pixmap carries the @2x pixels yet reports the logical size, so layouts do not
    // change.
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(logical));
}

TEST_P(ImageAssetTest, LooksTheWayItsPlaceNeeds) {
    const ImageRule& rule = GetParam();
    // Both renderings must pass the same look rules.
    for (const QString& path :
         {QString::fromLatin1(rule.path), highDpiPath(QString::fromLatin1(rule.path))}) {
        SCOPED_TRACE(path.toStdString());
        const QImage image = load(path);
        ASSERT_FALSE(image.isNull());
        std::set<QRgb> colours;
        std::set<QRgb> solidColours;
        bool transparentCorner = false;
        // Any one transparent corner is enough: glyphs need one, and the opaque avatar must have
        // none.
        for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, image.height() - 1),
                                    QPoint(image.width() - 1, image.height() - 1)})
            transparentCorner |= qAlpha(image.pixel(corner)) == 0;
        // Collects the colour of every visible pixel with alpha masked off, so half-transparent
        // edge pixels count as well.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0)
                    colours.insert(image.pixel(x, y) & 0xFFFFFF);
        // Only fully opaque pixels count here, leaving antialiased edges out, so a one-colour
        // glyph gives a single entry.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255)
                    solidColours.insert(image.pixel(x, y) & 0xFFFFFF);
        // A whiteGlyph must also be pure white in every visible pixel, then falls through to the
        // shared glyph checks.
        switch (rule.look) {
            case Look::whiteGlyph:
                EXPECT_EQ(colours, std::set<QRgb>{0xFFFFFF}) << "a glyph the screen tints must be pure white";
                [[fallthrough]];
            case Look::glyph:
                EXPECT_EQ(solidColours.size(), 1u) << "one colour (edges aside)";
                EXPECT_TRUE(transparentCorner);
                // Legible: neither a hairline nor a blob.
                EXPECT_GT(coverage(image), 0.05);
                EXPECT_LT(coverage(image), 0.6);
                break;
            case Look::picture:
                // More than one colour and at least 30 % coverage mark a picture rather than a
                // glyph.
                EXPECT_GT(colours.size(), 1u);
                EXPECT_GT(coverage(image), 0.3);
                break;
            case Look::opaque:
                // Every pixel must have alpha of at least 128, and no corner may be fully
                // transparent.
                EXPECT_DOUBLE_EQ(coverage(image), 1.0) << "a round crop must not show through";
                EXPECT_FALSE(transparentCorner);
                break;
        }
    }
}

// Instantiates one test per kImageRules row, with PrintTo giving each its path.
INSTANTIATE_TEST_SUITE_P(Assets, ImageAssetTest, ::testing::ValuesIn(kImageRules));

// The glyphs of the tool bar must tell themselves apart at 20 px: a quarter of the smaller glyph, at least,
// differs clearly from every other glyph.
TEST(ToolIconTest, AllNineDiffer) {
    // Same order as the tool bar in the preview.
    const std::array<const char*, 9> icons{kGalleryAddIcon, kHanziGridIcon,  kFourlinesIcon,
                                           kCircleIcon,     kDashedLineIcon, kSolidLineIcon,
                                           kPenIcon,        kEraserIcon,     kTrashIcon};
    // Turns the coverage share back into a count of mostly opaque pixels.
    const auto solidPixels = [](const QImage& image) {
        return coverage(image) * image.width() * image.height();
    };
    // Each of the 36 unordered pairs is compared once.
    for (size_t i = 0; i < icons.size(); ++i)
        for (size_t j = i + 1; j < icons.size(); ++j) {
            const QImage a = load(QString::fromLatin1(icons[i]));
            const QImage b = load(QString::fromLatin1(icons[j]));
            int differing = 0;
            // A pixel counts as different when the two alphas differ by more than 96, so slight
            // antialiasing differences along shared edges do not count.
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    differing += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 96;
            // For example, if the smaller glyph has 80 solid pixels, more than 20 pixels must
            // differ.
            EXPECT_GT(differing, 0.25 * std::min(solidPixels(a), solidPixels(b)))
                << icons[i] << " and " << icons[j] << " look alike";
        }
}

TEST(AppIconTest, EverySizeOfTheIconGroupIsThereAndSquare) {
    for (int size : kAppIconSizes) {
        SCOPED_TRACE(size);
        const QImage icon = load(appIconPath(size));
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(size, size));
        // Each size must also be more than half covered.
        EXPECT_GT(coverage(icon), 0.5);
    }
    // The sizes must also be present in the loaded application icon, not just exist as files.
    const QList<QSize> available = applicationIcon().availableSizes();
    for (int size : kAppIconSizes) EXPECT_TRUE(available.contains(QSize(size, size))) << size;
}

// One image of an icon group: a PNG, or a 32-bit bottom-up bitmap of twice the height (colour, then mask).
QImage decodeIconImage(const QByteArray& data) {
    // An entry that starts with the PNG signature is decoded by Qt.
    if (data.startsWith("\x89PNG"))
        return QImage::fromData(data, "PNG").convertToFormat(QImage::Format_ARGB32);
    // The first word of a bitmap entry is its header size and must be 40; anything else yields a
    // null image, which fails the comparison.
    if (data.size() < 40 || qFromLittleEndian<quint32>(data.constData()) != 40)
        return {};
    const qint32 width = qFromLittleEndian<qint32>(data.constData() + 4);
    // The header height covers the colour rows and the mask rows, so half of it is the picture;
    // for example, 64 means a 32 px icon.
    const qint32 height = qFromLittleEndian<qint32>(data.constData() + 8) / 2;
    // Only 32-bit entries are accepted, and the data must hold width * height * 4 colour bytes
    // after the header; the mask after them is never read, because alpha comes from the colour
    // bytes.
    if (qFromLittleEndian<quint16>(data.constData() + 14) != 32 || width <= 0 || height <= 0 ||
        data.size() < 40 + qsizetype(width) * height * 4)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    const auto* pixels = reinterpret_cast<const uchar*>(data.constData() + 40);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are stored bottom-up, so picture row y is stored row height - 1 - y, and each
            // pixel's bytes are blue, green, red, alpha.
            const uchar* bgra = pixels + ((height - 1 - y) * width + x) * 4;
            image.setPixel(x, y, qRgba(bgra[2], bgra[1], bgra[0], bgra[3]));
        }
    return image;
}

// The Windows host's resource file takes app.ico; it must hold the same pictures as the PNGs.
TEST(AppIconTest, WindowsIconGroupMatchesThePngs) {
    QFile file(QStringLiteral(ORVELA_ASSETS_SOURCE_DIR "/appicon/app.ico"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    ASSERT_GE(ico.size(), 6);
    const auto u16 = [&](qsizetype at) {
        return qFromLittleEndian<quint16>(ico.constData() + at);
    };
    const auto u32 = [&](qsizetype at) {
        return qFromLittleEndian<quint32>(ico.constData() + at);
    };
    // The directory header holds three little-endian 16-bit words: reserved (0), type and image
    // count.
    EXPECT_EQ(u16(0), 0);
    EXPECT_EQ(u16(2), 1) << "type 1 is an icon";
    const int count = u16(4);
    ASSERT_EQ(count, int(kAppIconSizes.size()));
    // Six header bytes plus one 16-byte directory entry per image.
    ASSERT_GE(ico.size(), 6 + 16 * count);
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = 6 + 16 * i;
        // A size byte of 0 stands for 256, which one byte cannot hold.
        const int width = quint8(ico.at(entry)) == 0 ? 256 : quint8(ico.at(entry));
        const int height = quint8(ico.at(entry + 1)) == 0 ? 256 : quint8(ico.at(entry + 1));
        // Bytes 8 and 12 of an entry give the length and offset of its image data.
        const quint32 length = u32(entry + 8);
        const quint32 offset = u32(entry + 12);
        SCOPED_TRACE(width);
        // Entries must appear in the same order as kAppIconSizes.
        EXPECT_EQ(width, kAppIconSizes[i]);
        EXPECT_EQ(height, width);
        EXPECT_EQ(u16(entry + 6), 32) << "bits per pixel";
        // Keeps the slice below within the file.
        ASSERT_LE(qsizetype(offset) + qsizetype(length), ico.size());
        const QImage image = decodeIconImage(ico.mid(offset, length));
        // Pixels must match the PNG of the same size exactly.
        EXPECT_EQ(image, load(appIconPath(width)));
    }
}

class DinoSheetTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DinoSheetTest, IsAStripOfTwentyFourSquareFrames) {
    const QImage sheet = load(QString::fromLatin1(GetParam()));
    ASSERT_FALSE(sheet.isNull());
    // The sheet must be one row of kDinoFrameCount square frames; the two checks after this
    // restate that through the width-to-height ratio.
    EXPECT_EQ(sheet.size(), QSize(kDinoFrameCount * kDinoFrameSize, kDinoFrameSize));
    EXPECT_EQ(sheet.width() % sheet.height(), 0);
    EXPECT_EQ(sheet.width() / sheet.height(), kDinoFrameCount);
    for (int f = 0; f < kDinoFrameCount; ++f) {
        const QImage frame = sheet.copy(dinoFrameRect(f));
        // Every frame, not only the running ones, must be more than 20 % covered.
        EXPECT_GT(coverage(frame), 0.2) << "frame " << f << " is (nearly) empty";
        // Pixel art: every pixel is fully opaque or fully transparent, so nearest-neighbour scaling stays
        // crisp.
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                const int alpha = qAlpha(frame.pixel(x, y));
                // ASSERT stops this sheet at its first partly transparent pixel instead of
                // reporting every pixel.
                ASSERT_TRUE(alpha == 0 || alpha == 255) << "frame " << f << " pixel " << x << "," << y;
            }
    }
}

// Frames 4 to 8 play as the running cycle: each must differ from the one before, the last from the first.
TEST_P(DinoSheetTest, RunningFramesAllDiffer) {
    const QImage sheet = load(QString::fromLatin1(GetParam()));
    for (int i = 0; i < kDinoRunFrameCount; ++i) {
        const QImage a = sheet.copy(dinoFrameRect(kDinoRunFirstFrame + i));
        // Because i + 1 wraps, the last running frame is also compared with the first; with five
        // frames, for example, frame 8 is checked against frame 4.
        const QImage b = sheet.copy(dinoFrameRect(kDinoRunFirstFrame + (i + 1) % kDinoRunFrameCount));
        EXPECT_NE(a, b) << "frames " << kDinoRunFirstFrame + i << " and next";
    }
}

INSTANTIATE_TEST_SUITE_P(Assets, DinoSheetTest,
                         ::testing::Values(kDinoDouxSheet, kDinoMortSheet, kDinoTardSheet, kDinoVitaSheet));

// The four kinds must be told apart by colour: compare their average body colours.
TEST(DinoSheetsTest, FourDistinctColours) {
    // Each average uses only fully opaque pixels across the whole sheet, so transparent background
    // does not skew it.
    std::vector<QColor> averages;
    for (const char* path : {kDinoDouxSheet, kDinoMortSheet, kDinoTardSheet, kDinoVitaSheet}) {
        const QImage sheet = load(QString::fromLatin1(path));
        double r = 0, g = 0, b = 0;
        int n = 0;
        for (int y = 0; y < sheet.height(); ++y)
            for (int x = 0; x < sheet.width(); ++x)
                if (qAlpha(sheet.pixel(x, y)) == 255) {
                    r += qRed(sheet.pixel(x, y));
                    g += qGreen(sheet.pixel(x, y));
                    b += qBlue(sheet.pixel(x, y));
                    ++n;
                }
        averages.push_back(QColor(int(r / n), int(g / n), int(b / n)));
    }
    for (size_t i = 0; i < averages.size(); ++i)
        for (size_t j = i + 1; j < averages.size(); ++j) {
            // The distance is the sum of the channel differences; for example, (200, 80, 80) and
            // (80, 160, 80) are 120 + 80 + 0 = 200 apart, above the 90 limit.
            const int distance = std::abs(averages[i].red() - averages[j].red()) +
                                 std::abs(averages[i].green() - averages[j].green()) +
                                 std::abs(averages[i].blue() - averages[j].blue());
            EXPECT_GT(distance, 90) << i << " and " << j << " look alike";
        }
}

TEST(DinoSheetsTest, ShadowIsOneTranslucentFrame) {
    const QImage shadow = load(QString::fromLatin1(kDinoShadow));
    ASSERT_FALSE(shadow.isNull());
    EXPECT_EQ(shadow.size(), QSize(kDinoFrameSize, kDinoFrameSize));
    // The highest alpha anywhere in the shadow must be visible (over 40) yet stay below 200.
    int maxAlpha = 0;
    for (int y = 0; y < shadow.height(); ++y)
        for (int x = 0; x < shadow.width(); ++x) maxAlpha = std::max(maxAlpha, qAlpha(shadow.pixel(x, y)));
    EXPECT_GT(maxAlpha, 40);
    EXPECT_LT(maxAlpha, 200) << "a shadow lets the ground show through";
}

TEST(AssetPathsTest, HighDpiPathPutsTheSuffixBeforeTheExtension) {
    EXPECT_EQ(highDpiPath(QStringLiteral(":/assets/icons/pen.png")),
              QStringLiteral(":/assets/icons/pen@2x.png"));
    // A dot in a directory name is not taken as an extension, so with none in the file name the
    // suffix is appended.
    EXPECT_EQ(highDpiPath(QStringLiteral(":/a.b/name")), QStringLiteral(":/a.b/name@2x"));
}

// Pictures to look at: build/artifacts/<preset>/assets_*.png.
TEST(AssetPreviewTest, WritesContactSheetAndRunningCycle) {
    // The environment variable overrides the directory built in at compile time.
    const QString dir = qEnvironmentVariable("ORVELA_ARTIFACTS_DIR", QStringLiteral(ORVELA_ARTIFACTS_DIR));
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(preview::contactSheet().save(dir + QStringLiteral("/assets_contact_sheet.png")));
    EXPECT_TRUE(preview::runCycleStrip(8).save(dir + QStringLiteral("/assets_run_cycle_x8.png")));

    const QList<QImage> run = preview::runCycleFrames(4);
    ASSERT_EQ(run.size(), kDinoRunFrameCount);
    // 1500 ms per cycle shared among the running frames, the same leg rate paradeFrames uses; with
    // five frames that is 300 ms each.
    const QByteArray runApng = preview::encodeApng(run, 1500 / kDinoRunFrameCount);
    // Scale 3 and 100 ms steps give 80 frames of 480 x 120 pixels over the 8 s loop.
    const QList<QImage> parade = preview::paradeFrames(3, 100);
    const QByteArray paradeApng = preview::encodeApng(parade, 100);
    // The APNG files keep a .png extension.
    for (const auto& [name, bytes] : {std::pair{"assets_run_cycle.apng.png", runApng},
                                      std::pair{"assets_dino_parade.apng.png", paradeApng}}) {
        QFile out(dir + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    // An APNG is a valid PNG whose first frame any decoder shows.
    EXPECT_EQ(QImage::fromData(runApng, "PNG").convertToFormat(QImage::Format_ARGB32),
              run.first().convertToFormat(QImage::Format_ARGB32));
}

}  // namespace
}  // namespace orvela::assets
