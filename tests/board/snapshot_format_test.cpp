/*
 * Checks the JSON form of board elements and whole snapshots. Decoding fills defaults, and
 * encoding writes a fixed key order with every coordinate as a double. Bad input fails with an
 * error naming the field and the SketchElement type, and a full document round-trips byte for
 * byte. decodeElement and encodeElement handle one element; decodeSnapshot and encodeSnapshot
 * handle the whole list and fail on its first bad item.
 */
#include "app/board/snapshot_format.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvela::board {
namespace {

using Json = nlohmann::ordered_json;

// Records a test failure with the error text but still returns an empty stroke, so the caller's
// comparisons run and report too.
SketchElement decodeOk(const char* text) {
    const auto r = decodeElement(Json::parse(text));
    if (!r)
        ADD_FAILURE() << text << ": " << r.error()->toString().toStdString();
    return r ? r.value() : SketchElement(StrokeElement{});
}

// Same for encoding, with an empty string on failure.
std::string encodeOk(const SketchElement& e) {
    const auto r = encodeElement(e);
    EXPECT_TRUE(r.isOk());
    return r ? r.value() : std::string();
}

TEST(SnapshotFormatTest, ReadsDefaultsAndWritesThemBack) {
    struct Case {
        const char* name;
        const char* input;
        SketchElement expected;
        const char* written;
    };
    // Each case reads the input, compares it with the expected value, then writes it back. Closed
    // comes first and runtimeType last. Missing or null fields take defaults: closed false, width
    // 2, eraser size 30. Unknown keys such as extra are dropped, integers gain .0, and a fill
    // style of 2.9 is truncated to 2 and written as an integer.
    const Case cases[] = {
        {"missing closed reads false",
         R"({"dashed":true,"strokeWidth":3,"start":[1,2],"end":[3,4],"runtimeType":"line"})",
         LineElement{.dashed = true, .strokeWidth = 3, .start = {1, 2}, .end = {3, 4}},
         R"({"closed":false,"dashed":true,"strokeWidth":3.0,"start":[1.0,2.0],"end":[3.0,4.0],"runtimeType":"line"})"},
        {"line defaults",
         R"({"closed":null,"dashed":null,"start":[0.5,0.5],"end":[9.5,9.5],"runtimeType":"line"})",
         LineElement{.start = {0.5, 0.5}, .end = {9.5, 9.5}},
         R"({"closed":false,"dashed":false,"strokeWidth":2.0,"start":[0.5,0.5],"end":[9.5,9.5],"runtimeType":"line"})"},
        {"eraser size default",
         R"({"closed":true,"points":[[1,2],[3.5,4]],"runtimeType":"eraser","extra":1})",
         EraserElement{.closed = true, .size = 30, .points = {{1, 2}, {3.5, 4}}},
         R"({"closed":true,"size":30.0,"points":[[1.0,2.0],[3.5,4.0]],"runtimeType":"eraser"})"},
        {"circle width default", R"({"center":[10,10],"end":[20,10],"runtimeType":"circle"})",
         CircleElement{.center = {10, 10}, .end = {20, 10}},
         R"({"closed":false,"strokeWidth":2.0,"center":[10.0,10.0],"end":[20.0,10.0],"runtimeType":"circle"})"},
        {"integer coordinates, float pressure",
         R"({"closed":true,"simulatePressure":false,"points":[[10,20,0.5],[1e1,2.5E1,1.0]],"runtimeType":"stroke"})",
         StrokeElement{.closed = true, .points = {{10, 20, 0.5}, {10, 25, 1.0}}},
         R"({"closed":true,"simulatePressure":false,"points":[[10.0,20.0,0.5],[10.0,25.0,1.0]],"runtimeType":"stroke"})"},
        {"dstRect is left, top, width, height",
         R"({"closed":true,"dstRect":[10.0,20.0,300.0,200.0],"fileName":"1_100001.png","runtimeType":"image"})",
         ImageElement{.closed = true, .dstRect = QRectF(10, 20, 300, 200), .fileName = "1_100001.png"},
         R"({"closed":true,"dstRect":[10.0,20.0,300.0,200.0],"fileName":"1_100001.png","runtimeType":"image"})"},
        {"fill style code truncated",
         R"({"closed":true,"fillStyle":2.9,"leftTop":[0,0],"rightBottom":[64,64],"runtimeType":"rectBoundsShape"})",
         RectBoundsShapeElement{
             .closed = true, .fillStyle = FillStyle::fourlines, .leftTop = {0, 0}, .rightBottom = {64, 64}},
         R"({"closed":true,"fillStyle":2,"leftTop":[0.0,0.0],"rightBottom":[64.0,64.0],"runtimeType":"rectBoundsShape"})"},
    };
    for (const Case& c : cases) {
        const SketchElement e = decodeOk(c.input);
        EXPECT_EQ(e, c.expected) << c.name;
        // The tag each element reports must match the name of its kind.
        EXPECT_EQ(e.runtimeType(), kindName(e.kind())) << c.name;
        EXPECT_EQ(encodeOk(e), c.written) << c.name;
    }
    // cases[5] is the picture: its stored width and height give the right and bottom edges 310 and
    // 220.
    const auto image = decodeOk(cases[5].input);
    EXPECT_EQ(image.bounds(), (Rect{10, 20, 310, 220}));
}

TEST(SnapshotFormatTest, BadElementsFailNamingKeyAndType) {
    struct Case {
        const char* input;
        const char* key;
        const char* message;  // empty: any
    };
    // Each bad input must name the offending key. An empty key means the problem is not tied to
    // one field: a top-level array, a stroke spanning 20000, or a circle of radius 40000. A
    // pressure written as the integer 1, as null or left out is rejected, although coordinates may
    // be integers.
    const Case cases[] = {
        {R"({"runtimeType":"square"})", "runtimeType", R"(Invalid union type "square"!)"},
        {R"({"closed":true})", "runtimeType", R"(Invalid union type "null"!)"},
        {R"({"runtimeType":null})", "runtimeType", R"(Invalid union type "null"!)"},
        {R"({"runtimeType":7})", "runtimeType", R"(Invalid union type "7"!)"},
        {R"({"runtimeType":"Stroke"})", "runtimeType", R"(Invalid union type "Stroke"!)"},
        {R"({"simulatePressure":true,"points":[[10.0,20.0,1]],"runtimeType":"stroke"})", "points", ""},
        {R"({"simulatePressure":true,"points":[[10.0,20.0,null]],"runtimeType":"stroke"})", "points", ""},
        {R"({"simulatePressure":true,"points":[[10.0,20.0]],"runtimeType":"stroke"})", "points", ""},
        {R"({"points":[],"runtimeType":"stroke"})", "simulatePressure", ""},
        {R"({"simulatePressure":"yes","points":[],"runtimeType":"stroke"})", "simulatePressure", ""},
        {R"({"closed":1,"size":30,"points":[],"runtimeType":"eraser"})", "closed", ""},
        {R"({"size":"big","points":[],"runtimeType":"eraser"})", "size", ""},
        {R"({"points":[[1]],"runtimeType":"eraser"})", "points", ""},
        {R"({"start":[0,0],"runtimeType":"line"})", "end", ""},
        {R"({"center":[0,"0"],"end":[0,0],"runtimeType":"circle"})", "center", ""},
        {R"({"fillStyle":3,"leftTop":[0,0],"rightBottom":[1,1],"runtimeType":"rectBoundsShape"})",
         "fillStyle", ""},
        {R"({"fillStyle":"1","leftTop":[0,0],"rightBottom":[1,1],"runtimeType":"rectBoundsShape"})",
         "fillStyle", ""},
        {R"({"dstRect":[0,0,10],"fileName":"a.png","runtimeType":"image"})", "dstRect", ""},
        {R"({"dstRect":[0,0,10,10],"fileName":5,"runtimeType":"image"})", "fileName", ""},
        {R"([1,2])", "", ""},
        // Numbers no board holds: they would overflow tile indices and sizes when drawn.
        {R"({"simulatePressure":true,"points":[[1e300,20.0,0.5]],"runtimeType":"stroke"})", "points", ""},
        {R"({"start":[0,0],"end":[-100001,0],"runtimeType":"line"})", "end", ""},
        {R"({"strokeWidth":-1,"start":[0,0],"end":[10,0],"runtimeType":"line"})", "strokeWidth", ""},
        {R"({"strokeWidth":5000,"center":[0,0],"end":[10,0],"runtimeType":"circle"})", "strokeWidth", ""},
        {R"({"size":1e9,"points":[],"runtimeType":"eraser"})", "size", ""},
        {R"({"fillStyle":1,"leftTop":[0,0],"rightBottom":[9000,64],"runtimeType":"rectBoundsShape"})",
         "rightBottom", ""},
        {R"({"dstRect":[0,0,1e308,10],"fileName":"a.png","runtimeType":"image"})", "dstRect", ""},
        {R"({"simulatePressure":true,"points":[[0,0,0.5],[20000,0,0.5]],"runtimeType":"stroke"})", "", ""},
        {R"({"center":[0,0],"end":[0,40000],"runtimeType":"circle"})", "", ""},
    };
    for (const Case& c : cases) {
        const auto r = decodeElement(Json::parse(c.input));
        ASSERT_TRUE(r.isError()) << c.input;
        // Every failure must be a SnapshotFormatFailure that reports SketchElement as its type.
        const auto failure = errorAs<SnapshotFormatFailure>(r.error());
        ASSERT_TRUE(failure) << c.input;
        EXPECT_EQ(failure->key(), QString::fromLatin1(c.key)) << c.input;
        EXPECT_EQ(failure->type(), QStringLiteral("SketchElement")) << c.input;
        if (*c.message) {
            EXPECT_EQ(failure->message(), QString::fromUtf8(c.message)) << c.input;
        }
    }
}

// A damaged or hostile file may nest a value as deep as its size allows; writing such a value
// into the error text recursed once per level and overflowed the stack.
TEST(SnapshotFormatTest, ADeeplyNestedBadValueIsAnErrorNotACrash) {
    // 200000 levels of nested arrays are given as the runtimeType. The error must carry a fixed
    // text for nesting deeper than 64 levels in place of the value itself.
    constexpr int kDepth = 200000;
    const std::string nested = std::string(kDepth, '[') + std::string(kDepth, ']');
    const auto r = decodeSnapshot(R"([{"runtimeType":)" + nested + "}]");
    ASSERT_TRUE(r.isError());
    const auto failure = errorAs<SnapshotFormatFailure>(r.error());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->key(), QStringLiteral("runtimeType"));
    EXPECT_EQ(failure->message(),
              QStringLiteral(R"(Invalid union type "List nested deeper than 64 levels"!)"));

    // Shallow values are still shown as they are.
    const auto shallow = decodeSnapshot(R"([{"runtimeType":[[1],{"a":null}]}])");
    ASSERT_TRUE(shallow.isError());
    EXPECT_EQ(errorAs<SnapshotFormatFailure>(shallow.error())->message(),
              QStringLiteral(R"(Invalid union type "[[1],{"a":null}]"!)"));
}

// The text mixes every kind with shortest doubles such as 0.30000000000000004 and 1e-7, plus an
// open element. It includes a file name with non-ASCII characters, a quote, a backslash and a
// newline escape; decoding then encoding must give back the exact bytes.
TEST(SnapshotFormatTest, MixedDocumentRoundTripsByteForByte) {
    const std::string text =
        R"([{"closed":true,"simulatePressure":true,"points":[[120.0,88.5,1.0],[121.5,90.25,0.30000000000000004],)"
        R"([1e-7,60000.5,0.000001]],"runtimeType":"stroke"},)"
        R"({"closed":true,"dashed":false,"strokeWidth":2.0,"start":[40.0,40.0],"end":[300.0,40.0],"runtimeType":"line"},)"
        R"({"closed":true,"size":30.0,"points":[[-3.5,7.0]],"runtimeType":"eraser"},)"
        R"({"closed":true,"strokeWidth":2.0,"center":[500.0,600.0],"end":[512.125,633.0],"runtimeType":"circle"},)"
        R"({"closed":true,"fillStyle":1,"leftTop":[72.0,172.0],"rightBottom":[200.0,300.0],"runtimeType":"rectBoundsShape"},)"
        R"({"closed":true,"fillStyle":2,"leftTop":[0.1,0.2],"rightBottom":[680.5,252.2],"runtimeType":"rectBoundsShape"},)"
        R"({"closed":true,"dstRect":[0.1,0.2,123.45678901234568,99.99999999999999],"fileName":"1765800000000_123456.jpg",)"
        R"("runtimeType":"image"},)"
        R"({"closed":false,"dstRect":[1.0,2.0,3.0,4.0],"fileName":"名字 \"q\"\\\n.png","runtimeType":"image"}])";
    const auto decoded = decodeSnapshot(text);
    ASSERT_TRUE(decoded.isOk()) << decoded.error()->toString().toStdString();
    // Eight elements; the last, open picture holds its name unescaped after decoding.
    ASSERT_EQ(decoded.value().size(), 8);
    EXPECT_EQ(decoded.value()[7].as<ImageElement>()->fileName, QStringLiteral("名字 \"q\"\\\n.png"));
    const auto encoded = encodeSnapshot(decoded.value());
    ASSERT_TRUE(encoded.isOk());
    EXPECT_EQ(encoded.value(), text);
}

// Item 0 is valid and item 1 is bad, so decoding stops there: the index is 1, and the third bad
// item never shows in the message.
TEST(SnapshotFormatTest, DocumentFailsWholeOnFirstBadItem) {
    const auto r = decodeSnapshot(
        R"([{"center":[0,0],"end":[1,1],"runtimeType":"circle"},{"runtimeType":"square"},{"runtimeType":"x"}])");
    ASSERT_TRUE(r.isError());
    const auto failure = errorAs<SnapshotFormatFailure>(r.error());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->itemIndex(), 1);
    EXPECT_EQ(failure->toString(),
              QStringLiteral("CheckedFromJsonException: item 1: Could not create `SketchElement`. "
                             "There is a problem with \"runtimeType\". Invalid union type \"square\"!"));

    // Each of these fails the whole document: empty text, an object, an unclosed array, a trailing
    // comma, null, an element missing required fields, and trailing text. Whitespace around an
    // empty array does not.
    for (const char* bad : {"", "{}", "[", "[1,]", "null", R"({"runtimeType":"line"})", "[] x"}) {
        const auto d = decodeSnapshot(bad);
        EXPECT_TRUE(d.isError()) << bad;
    }
    EXPECT_TRUE(decodeSnapshot("[]").isOk());
    EXPECT_TRUE(decodeSnapshot(" [ ] \n").isOk());
}

// NaN and infinity have no JSON form, so encoding fails; an empty list encodes to [].
TEST(SnapshotFormatTest, WritingANonFiniteNumberFailsInsteadOfWritingAnUnreadableFile) {
    EXPECT_TRUE(encodeSnapshot({LineElement{.start = {0, 0}, .end = {NAN, 1}}}).isError());
    EXPECT_TRUE(encodeSnapshot({StrokeElement{.points = {{0, 0, INFINITY}}}}).isError());
    const auto empty = encodeSnapshot({});
    ASSERT_TRUE(empty.isOk());
    EXPECT_EQ(empty.value(), "[]");
}

// Reading rejects a null pressure, so a missing one is written as 0.5 and reads back as 0.5.
TEST(SnapshotFormatTest, UnknownPressureIsWrittenAsTheAssumedHalf) {
    const auto r = encodeElement(StrokeElement{.points = {{1, 2, {}}}});
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(r.value(),
              R"({"closed":false,"simulatePressure":false,"points":[[1.0,2.0,0.5]],"runtimeType":"stroke"})");
}

}  // namespace
}  // namespace orvela::board
