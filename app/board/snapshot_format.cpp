/*
 * Turns a board's elements into snapshot JSON text and parses it back. Writing goes through
 * Writer, which appends hand-built JSON straight into one std::string and only records whether a
 * number could not be written. Reading parses with nlohmann::ordered_json and hands each item to
 * elementFrom. That dispatches on "runtimeType" to one per-variant reader built from small
 * checkers, then checks the element's extent. The checkers throw DecodeError on the first problem,
 * and the public functions turn it into a SnapshotFormatFailure carrying the key, the message and,
 * for a whole document, the item index.
 */
#include "app/board/snapshot_format.h"

#include "app/board/number_text.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace orvela::board {
namespace {

using Json = nlohmann::ordered_json;

// ---- writing ----

class Writer {
public:
    // Appends to the caller's string, which must outlive the writer; nothing is cleared, so the
    // caller can write brackets and commas around the elements.
    explicit Writer(std::string& out) : out_(out) {}

    // False once any number could not be written; writing goes on regardless, so callers must
    // check this and discard the text.
    [[nodiscard]] bool ok() const { return ok_; }

    // Writes one element as a JSON object with its keys in the fixed order below; runtimeType()
    // writes the last key and closes the brace for every variant.
    void element(const SketchElement& element) {
        switch (element.kind()) {
            case SketchElement::Kind::stroke: {
                const auto& e = *element.as<StrokeElement>();
                key("{\"closed\":");
                boolean(e.closed);
                key(",\"simulatePressure\":");
                boolean(e.simulatePressure);
                key(",\"points\":[");
                // Each ink point is a three-number array [x,y,pressure]; the first gets no leading
                // comma, so an empty stroke writes "points":[].
                for (qsizetype i = 0; i < e.points.size(); ++i) {
                    const InkPoint& p = e.points[i];
                    out_.append(i == 0 ? "[" : ",[");
                    number(p.x);
                    out_.push_back(',');
                    number(p.y);
                    out_.push_back(',');
                    // The board only creates points with a pressure; an unknown one is written as
                    // the value every algorithm assumes for it.
                    number(p.pressureOr(0.5));
                    out_.push_back(']');
                }
                out_.push_back(']');
                runtimeType(e.runtimeType);
                break;
            }
            case SketchElement::Kind::eraser: {
                const auto& e = *element.as<EraserElement>();
                key("{\"closed\":");
                boolean(e.closed);
                key(",\"size\":");
                number(e.size);
                key(",\"points\":[");
                for (qsizetype i = 0; i < e.points.size(); ++i) {
                    if (i > 0)
                        out_.push_back(',');
                    point(e.points[i]);
                }
                out_.push_back(']');
                runtimeType(e.runtimeType);
                break;
            }
            case SketchElement::Kind::line: {
                const auto& e = *element.as<LineElement>();
                key("{\"closed\":");
                boolean(e.closed);
                key(",\"dashed\":");
                boolean(e.dashed);
                key(",\"strokeWidth\":");
                number(e.strokeWidth);
                key(",\"start\":");
                point(e.start);
                key(",\"end\":");
                point(e.end);
                runtimeType(e.runtimeType);
                break;
            }
            case SketchElement::Kind::circle: {
                const auto& e = *element.as<CircleElement>();
                key("{\"closed\":");
                boolean(e.closed);
                key(",\"strokeWidth\":");
                number(e.strokeWidth);
                key(",\"center\":");
                point(e.center);
                key(",\"end\":");
                point(e.end);
                runtimeType(e.runtimeType);
                break;
            }
            case SketchElement::Kind::rectBoundsShape: {
                const auto& e = *element.as<RectBoundsShapeElement>();
                key("{\"closed\":");
                boolean(e.closed);
                key(",\"fillStyle\":");
                // Written as the integer code from fillStyleCode, not as a name, so the file stays
                // readable if the enum is renamed; rectFrom reads it back with fillStyleFromCode.
                out_.append(std::to_string(fillStyleCode(e.fillStyle)));
                key(",\"leftTop\":");
                point(e.leftTop);
                key(",\"rightBottom\":");
                point(e.rightBottom);
                runtimeType(e.runtimeType);
                break;
            }
            case SketchElement::Kind::image: {
                const auto& e = *element.as<ImageElement>();
                key("{\"closed\":");
                boolean(e.closed);
                // The four numbers are left, top, width and height, in that order; imageFrom
                // rebuilds the QRectF from them in the same order.
                key(",\"dstRect\":[");
                number(e.dstRect.x());
                out_.push_back(',');
                number(e.dstRect.y());
                out_.push_back(',');
                number(e.dstRect.width());
                out_.push_back(',');
                number(e.dstRect.height());
                key("],\"fileName\":");
                string(e.fileName);
                runtimeType(e.runtimeType);
                break;
            }
        }
    }

private:
    void key(const char* text) { out_.append(text); }
    void boolean(bool v) { out_.append(v ? "true" : "false"); }
    // appendShortestDouble returning false is taken as a non-finite value; encodeElement and
    // encodeSnapshot then report nonFiniteError.
    void number(double v) {
        if (!appendShortestDouble(out_, v))
            ok_ = false;
    }
    void point(const Point& p) {
        out_.push_back('[');
        number(p.x);
        out_.push_back(',');
        number(p.y);
        out_.push_back(']');
    }
    // Writes the last key and closes the element object, so every variant ends with "runtimeType"
    // followed by "}".
    void runtimeType(const QString& type) {
        out_.append(",\"runtimeType\":");
        string(type);
        out_.push_back('}');
    }
    // Quotes text as a JSON string from its UTF-8 bytes: quote, backslash and the five named
    // controls get short escapes, and bytes of 0x80 and above pass through unchanged as UTF-8.
    void string(const QString& text) {
        static constexpr char hex[] = "0123456789abcdef";
        const QByteArray utf8 = text.toUtf8();
        out_.push_back('"');
        for (const char c : utf8) {
            const auto u = static_cast<unsigned char>(c);
            switch (c) {
                case '"':
                    out_.append("\\\"");
                    break;
                case '\\':
                    out_.append("\\\\");
                    break;
                case '\b':
                    out_.append("\\b");
                    break;
                case '\f':
                    out_.append("\\f");
                    break;
                case '\n':
                    out_.append("\\n");
                    break;
                case '\r':
                    out_.append("\\r");
                    break;
                case '\t':
                    out_.append("\\t");
                    break;
                default:
                    if (u < 0x20) {
                        out_.append("\\u00");
                        out_.push_back(hex[u >> 4]);
                        out_.push_back(hex[u & 0xf]);
                    } else {
                        out_.push_back(c);
                    }
            }
        }
        out_.push_back('"');
    }

    std::string& out_;
    bool ok_ = true;
};

// The single error both encoders return when the Writer reports a number it could not write.
Error nonFiniteError() {
    return makeError<FormatFailure>(
        QStringLiteral("Converting object to an encodable object failed: a number is not finite"));
}

// ---- reading ----

const QString kElementType = QStringLiteral("SketchElement");

// Thrown inside this file only; turned into a SnapshotFormatFailure per element.
struct DecodeError {
    // Empty for errors that concern the whole element; SnapshotFormatFailure::toString then leaves
    // out the "problem with" part.
    QString key;
    QString message;
};

// Type names used in error texts; both integer kinds are reported as "int", so 3 and 3u read the
// same.
QString jsonTypeName(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return QStringLiteral("Null");
        case Json::value_t::boolean:
            return QStringLiteral("bool");
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return QStringLiteral("int");
        case Json::value_t::number_float:
            return QStringLiteral("double");
        case Json::value_t::string:
            return QStringLiteral("String");
        case Json::value_t::array:
            return QStringLiteral("List");
        case Json::value_t::object:
            return QStringLiteral("Map");
        default:
            return QStringLiteral("unknown");
    }
}

// A missing key (null pointer) is reported like a JSON null, as type 'Null'.
[[noreturn]] void wrongType(const char* key, const Json* v, const char* expected) {
    throw DecodeError{QString::fromLatin1(key),
                      QStringLiteral("type '%1' is not a subtype of type '%2'")
                          .arg(v ? jsonTypeName(*v) : QStringLiteral("Null"), QString::fromLatin1(expected))};
}

const Json* find(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Missing and null both fail here, so a required key cannot be given as null.
const Json& required(const Json& object, const char* key, const char* expected) {
    const Json* v = find(object, key);
    if (!v || v->is_null())
        wrongType(key, v, expected);
    return *v;
}

// Missing or null gives the fallback; a present value of any other type fails instead of being
// read as a boolean.
bool optionalBool(const Json& object, const char* key, bool fallback) {
    const Json* v = find(object, key);
    if (!v || v->is_null())
        return fallback;
    if (!v->is_boolean())
        wrongType(key, v, "bool");
    return v->get<bool>();
}

bool requiredBool(const Json& object, const char* key) {
    const Json& v = required(object, key, "bool");
    if (!v.is_boolean())
        wrongType(key, &v, "bool");
    return v.get<bool>();
}

// Accepts integers and floats alike. The negated comparison also rejects NaN, so 100000 and
// -100000 pass while 100000.5 fails with the number's JSON in the message.
double numberOf(const Json& v, const char* key) {
    if (!v.is_number())
        wrongType(key, &v, "num");
    const double number = v.get<double>();
    // Nothing on a board lies this far out; such a number can only come from a damaged or
    // crafted file, and would overflow tile indices and sizes further on.
    if (!(std::abs(number) <= kMaxSnapshotNumber))
        throw DecodeError{QString::fromLatin1(key),
                          QStringLiteral("Number out of range (beyond ±%1): ").arg(kMaxSnapshotNumber) +
                              QString::fromStdString(v.dump())};
    return number;
}

// Only for widths and eraser sizes that numberOf already checked; the negated test turns NaN into
// a failure, and for example -1 or 1000.5 are rejected while 0 and 1000 pass.
double widthOf(double width, const char* key) {
    if (!(width >= 0 && width <= kMaxSnapshotWidth))
        throw DecodeError{QString::fromLatin1(key),
                          QStringLiteral("Width out of range (0..%1): ").arg(kMaxSnapshotWidth) +
                              shortestDoubleText(width)};
    return width;
}

// One element larger than any board would have each of its tiles rasterised.
void checkExtent(const SketchElement& element) {
    // Runs on the decoded element, so for strokes the fixed margin of bounds() counts toward the
    // limit.
    const Rect b = element.bounds();
    if (b.width() > kMaxSnapshotExtent.width() || b.height() > kMaxSnapshotExtent.height())
        throw DecodeError{QString(), QStringLiteral("Element too large for a board: ") + b.toString() +
                                         QStringLiteral(" exceeds %1 × %2")
                                             .arg(kMaxSnapshotExtent.width())
                                             .arg(kMaxSnapshotExtent.height())};
}

double optionalNumber(const Json& object, const char* key, double fallback) {
    const Json* v = find(object, key);
    if (!v || v->is_null())
        return fallback;
    return numberOf(*v, key);
}

// Only the size is checked: longer arrays pass and the extra entries are never read. A minSize of
// 0 accepts any array, including an empty one.
const Json& arrayOf(const Json& v, const char* key, std::size_t minSize) {
    if (!v.is_array())
        wrongType(key, &v, "List<dynamic>");
    // A two-entry point array read as an ink point of three gives "Not in inclusive range 0..1:
    // 2", naming the highest index present and the index that was needed.
    if (v.size() < minSize)
        throw DecodeError{
            QString::fromLatin1(key),
            QStringLiteral("RangeError (index): Invalid value: Not in inclusive range 0..%1: %2")
                .arg(static_cast<qlonglong>(v.size()) - 1)
                .arg(minSize - 1)};
    return v;
}

// Reads only the first two numbers; a third entry, as in an ink point, is ignored here.
Point pointOf(const Json& v, const char* key) {
    const Json& a = arrayOf(v, key, 2);
    return {numberOf(a[0], key), numberOf(a[1], key)};
}

Point requiredPoint(const Json& object, const char* key) {
    return pointOf(required(object, key, "List<dynamic>"), key);
}

// Through elementOfType this only runs after the type string matched, so the stored value equals
// the name that was dispatched on; the fallback covers a missing or non-string key.
QString typeValue(const Json& object, const char* fallback) {
    const Json* v = find(object, "runtimeType");
    return v && v->is_string() ? QString::fromStdString(v->get_ref<const std::string&>())
                               : QString::fromLatin1(fallback);
}

// Whether `value` holds lists or maps more than `limit` levels deep. Iterative: the point is
// not to recurse as deep as the value goes.
bool nestsDeeperThan(const Json& value, std::size_t limit) {
    // A stack of (value, depth) pairs instead of recursion; the top-level value counts as depth 1.
    std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [v, depth] = pending.back();
        pending.pop_back();
        // Scalars never count toward the depth, so [[1]] is two levels deep, not three.
        if (!v->is_structured())
            continue;
        if (depth > limit)
            return true;
        // Children are pushed without checking their kind, so a very wide value costs stack memory
        // but never call depth.
        for (const Json& child : *v) pending.emplace_back(&child, depth + 1);
    }
    return false;
}

// A value's JSON for an error text. Writing JSON recurses once per level, so a value nested
// deeper than any element is named by its type instead.
QString shownValue(const Json& value) {
    // Only used when quoting a runtimeType of the wrong kind; a value nested 65 lists deep is
    // described as "List nested deeper than 64 levels".
    constexpr std::size_t kMaxShownDepth = 64;
    if (nestsDeeperThan(value, kMaxShownDepth))
        return QStringLiteral("%1 nested deeper than %2 levels").arg(jsonTypeName(value)).arg(kMaxShownDepth);
    return QString::fromStdString(value.dump());
}

// Only "simulatePressure" and "points" must be present; a missing "closed" means false.
StrokeElement strokeFrom(const Json& o) {
    StrokeElement e;
    e.closed = optionalBool(o, "closed", false);
    e.simulatePressure = requiredBool(o, "simulatePressure");
    const Json& points = arrayOf(required(o, "points", "List<dynamic>"), "points", 0);
    e.points.reserve(static_cast<qsizetype>(points.size()));
    for (const Json& p : points) {
        // Each ink point needs at least three entries; x and y pass through numberOf's range check
        // and the pressure is taken as written.
        const Json& a = arrayOf(p, "points", 3);
        // Pressures are always written as floats; an integer one is not a file this program wrote.
        if (!a[2].is_number_float())
            wrongType("points", &a[2], "double");
        // An integer pressure such as 1 fails the check above while 1.0 is accepted.
        e.points.append(InkPoint{numberOf(a[0], "points"), numberOf(a[1], "points"), a[2].get<double>()});
    }
    e.runtimeType = typeValue(o, "stroke");
    return e;
}

EraserElement eraserFrom(const Json& o) {
    EraserElement e;
    e.closed = optionalBool(o, "closed", false);
    // A missing or null size gives kDefaultEraserSize (30), which then passes the
    // 0..kMaxSnapshotWidth check.
    e.size = widthOf(optionalNumber(o, "size", kDefaultEraserSize), "size");
    const Json& points = arrayOf(required(o, "points", "List<dynamic>"), "points", 0);
    e.points.reserve(static_cast<qsizetype>(points.size()));
    for (const Json& p : points) e.points.append(pointOf(p, "points"));
    e.runtimeType = typeValue(o, "eraser");
    return e;
}

LineElement lineFrom(const Json& o) {
    LineElement e;
    e.closed = optionalBool(o, "closed", false);
    e.dashed = optionalBool(o, "dashed", false);
    e.strokeWidth = widthOf(optionalNumber(o, "strokeWidth", kDefaultStrokeWidth), "strokeWidth");
    e.start = requiredPoint(o, "start");
    e.end = requiredPoint(o, "end");
    e.runtimeType = typeValue(o, "line");
    return e;
}

CircleElement circleFrom(const Json& o) {
    CircleElement e;
    e.closed = optionalBool(o, "closed", false);
    e.strokeWidth = widthOf(optionalNumber(o, "strokeWidth", kDefaultStrokeWidth), "strokeWidth");
    e.center = requiredPoint(o, "center");
    e.end = requiredPoint(o, "end");
    e.runtimeType = typeValue(o, "circle");
    return e;
}

RectBoundsShapeElement rectFrom(const Json& o) {
    RectBoundsShapeElement e;
    e.closed = optionalBool(o, "closed", false);
    // The code may be any number within range; the fraction is cut off toward zero, so 1.9 is read
    // as 1 and -0.5 as 0.
    const double code = numberOf(required(o, "fillStyle", "num"), "fillStyle");
    // The bound below keeps the cast to long long defined for any finite double.
    const double whole = std::trunc(code);
    const auto style =
        std::abs(whole) < 1e15 ? fillStyleFromCode(static_cast<long long>(whole)) : std::nullopt;
    if (!style)
        throw DecodeError{QStringLiteral("fillStyle"),
                          QStringLiteral("Invalid FillStyle code ") + shortestDoubleText(code)};
    e.fillStyle = *style;
    // The corners may come in either order: the side test below uses absolute differences, so
    // leftTop (0,0) with rightBottom (9000,10) fails, as would the corners swapped.
    e.leftTop = requiredPoint(o, "leftTop");
    e.rightBottom = requiredPoint(o, "rightBottom");
    // A guide is drawn over one screen; each of its cells is drawn separately.
    if (std::abs(e.rightBottom.x - e.leftTop.x) > kMaxSnapshotGuideSide ||
        std::abs(e.rightBottom.y - e.leftTop.y) > kMaxSnapshotGuideSide)
        throw DecodeError{
            QStringLiteral("rightBottom"),
            QStringLiteral("Writing guide larger than %1 units a side").arg(kMaxSnapshotGuideSide)};
    e.runtimeType = typeValue(o, "rectBoundsShape");
    return e;
}

ImageElement imageFrom(const Json& o) {
    ImageElement e;
    e.closed = optionalBool(o, "closed", false);
    // Needs four entries, read as left, top, width and height; each passes numberOf's range check,
    // and entries past the fourth are ignored.
    const Json& r = arrayOf(required(o, "dstRect", "List<dynamic>"), "dstRect", 4);
    e.dstRect = QRectF(numberOf(r[0], "dstRect"), numberOf(r[1], "dstRect"), numberOf(r[2], "dstRect"),
                       numberOf(r[3], "dstRect"));
    const Json& name = required(o, "fileName", "String");
    if (!name.is_string())
        wrongType("fileName", &name, "String");
    e.fileName = QString::fromStdString(name.get_ref<const std::string&>());
    e.runtimeType = typeValue(o, "image");
    return e;
}

SketchElement elementOfType(const Json& o);

SketchElement elementFrom(const Json& o) {
    // The extent check runs after the variant is decoded, so it covers all six kinds in one place.
    SketchElement element = elementOfType(o);
    // Fails with an empty key, so the message names no key.
    checkExtent(element);
    return element;
}

SketchElement elementOfType(const Json& o) {
    // A non-object item gets an empty key, so the failure text has no "problem with" part.
    if (!o.is_object())
        wrongType("", &o, "Map<String, dynamic>");
    // Only a string runtimeType can select a variant; a known name of another JSON type falls
    // through to the error below.
    const Json* type = find(o, "runtimeType");
    if (type && type->is_string()) {
        const std::string& t = type->get_ref<const std::string&>();
        if (t == "stroke")
            return strokeFrom(o);
        if (t == "eraser")
            return eraserFrom(o);
        if (t == "line")
            return lineFrom(o);
        if (t == "circle")
            return circleFrom(o);
        if (t == "rectBoundsShape")
            return rectFrom(o);
        if (t == "image")
            return imageFrom(o);
    }
    // Missing or null shows as "null", an unknown string as itself, and any other value as its
    // JSON, for example {"runtimeType":5} gives 5.
    const QString text =
        !type || type->is_null()
            ? QStringLiteral("null")
            : (type->is_string() ? QString::fromStdString(type->get_ref<const std::string&>())
                                 : shownValue(*type));
    // For example {"runtimeType":"square"} ends here with: Invalid union type "square"!
    throw DecodeError{QStringLiteral("runtimeType"),
                      QStringLiteral("Invalid union type \"") + text + QStringLiteral("\"!")};
}

}  // namespace

// Builds the message from its parts; the item part appears only for document failures and the key
// part only when a key was recorded.
QString SnapshotFormatFailure::toString() const {
    QString text = QStringLiteral("CheckedFromJsonException: ");
    if (itemIndex_)
        text += QStringLiteral("item %1: ").arg(*itemIndex_);
    text += QStringLiteral("Could not create `") + type_ + QStringLiteral("`.");
    if (!key_.isEmpty())
        text += QStringLiteral(" There is a problem with \"") + key_ + QStringLiteral("\".");
    return text + QLatin1Char(' ') + message_;
}

// A single element, with no array brackets around it.
Result<std::string> encodeElement(const SketchElement& element) {
    std::string out;
    Writer writer(out);
    writer.element(element);
    if (!writer.ok())
        return Result<std::string>::error(nonFiniteError());
    return Result<std::string>::ok(std::move(out));
}

// The document text is the elements' objects in list order, comma-separated, with no whitespace;
// an empty list gives "[]".
Result<std::string> encodeSnapshot(const QList<SketchElement>& elements) {
    std::string out;
    // Most elements of a real board are strokes of some dozens of points.
    out.reserve(static_cast<std::size_t>(elements.size()) * 256 + 2);
    Writer writer(out);
    // The writer holds a reference to out, so the bracket written directly here lands before the
    // first element.
    out.push_back('[');
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        writer.element(elements[i]);
    }
    out.push_back(']');
    // The whole document fails if any number anywhere in it could not be written; the partial text
    // is discarded.
    if (!writer.ok())
        return Result<std::string>::error(nonFiniteError());
    return Result<std::string>::ok(std::move(out));
}

// A failure here carries no item index; SnapshotFormatFailure::atItem can attach one later.
Result<SketchElement> decodeElement(const Json& object) {
    try {
        return Result<SketchElement>::ok(elementFrom(object));
    } catch (const DecodeError& e) {
        return Result<SketchElement>::error(makeError<SnapshotFormatFailure>(e.key, kElementType, e.message));
    }
}

// An empty array decodes to an empty list.
Result<QList<SketchElement>> decodeSnapshot(std::string_view text) {
    using R = Result<QList<SketchElement>>;
    Json document;
    try {
        // Malformed JSON text fails with the parser's own message, as a FormatFailure rather than
        // a SnapshotFormatFailure.
        document = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        return R::error(makeError<FormatFailure>(QString::fromUtf8(e.what())));
    }
    if (!document.is_array())
        return R::error(makeError<FormatFailure>(QStringLiteral("A snapshot must be a JSON array, found ") +
                                                 jsonTypeName(document)));
    QList<SketchElement> elements;
    elements.reserve(static_cast<qsizetype>(document.size()));
    // Counts items from 0, so in [{ok},{bad}] the failure reports item 1.
    int index = 0;
    for (const Json& item : document) {
        try {
            elements.append(elementFrom(item));
        } catch (const DecodeError& e) {
            // Decoding stops at the first bad item; no elements are returned for a partly good
            // document.
            return R::error(makeError<SnapshotFormatFailure>(e.key, kElementType, e.message, index));
        }
        ++index;
    }
    return R::ok(std::move(elements));
}

}  // namespace orvela::board
