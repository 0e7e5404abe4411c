// Renders one SVG file to PNGs of the given sizes: svg_to_png IN.svg OUT.png:WIDTHxHEIGHT ...
// Used by regenerate.py; the build itself only ever reads the committed PNGs.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
    // This is set before QGuiApplication is built, so the tool runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: svg_to_png IN.svg OUT.png:WxH ...\n");
        return 2;
    }
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "svg_to_png: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    for (qsizetype i = 2; i < args.size(); ++i) {
        // The last colon splits the path from the size, so a colon earlier in the path stays in
        // it; "icon.png:48x48" gives "icon.png" with dims 48 and 48.
        const qsizetype colon = args.at(i).lastIndexOf(u':');
        const QStringList dims = args.at(i).mid(colon + 1).split(u'x');
        const QString out = args.at(i).left(colon);
        // Slicing runs before this test. Input with no colon, or a size that does not parse (toInt
        // gives 0), is rejected here.
        if (colon < 0 || dims.size() != 2 || dims.at(0).toInt() <= 0 || dims.at(1).toInt() <= 0) {
            std::fprintf(stderr, "svg_to_png: bad output %s\n", qPrintable(args.at(i)));
            return 2;
        }
        QImage image(dims.at(0).toInt(), dims.at(1).toInt(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so areas the SVG leaves unpainted stay transparent
        // only after this fill.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, image.width(), image.height()));
        painter.end();
        // The image is converted from premultiplied to straight alpha before it is saved as PNG.
        if (!image.convertToFormat(QImage::Format_ARGB32).save(out, "PNG")) {
            std::fprintf(stderr, "svg_to_png: cannot write %s\n", qPrintable(out));
            return 1;
        }
    }
    return 0;
}
