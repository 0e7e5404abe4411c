/*
 * Checks the text forms of Result in its ok and error cases, that reading the wrong case throws
 * std::logic_error, and that errorAs tells failure types apart. It also checks that a Secret's
 * text form hides its value while reveal returns it.
 */
#include "app/shell/result.h"
#include "app/shell/secret.h"

#include <gtest/gtest.h>

namespace orvela {
namespace {

// Supplies typeName and toString, which Result<Point>::toString uses for the type name and the
// value inside the parentheses.
struct Point {
    int x = 0;
    int y = 0;
    static QString typeName() { return QStringLiteral("Point"); }
    QString toString() const { return QStringLiteral("Point(x: %1, y: %2)").arg(x).arg(y); }
};

// Qt and standard types print under fixed names: QString as String, an optional as String?,
// QStringList as List<String>. An empty optional and void both print as null. A FormatFailure
// prints as FormatException.
TEST(ResultTest, TextForms) {
    EXPECT_EQ(Result<Point>::ok({1, 2}).toString(), QStringLiteral("Result<Point>.ok(Point(x: 1, y: 2))"));
    EXPECT_EQ(Result<QString>::ok(QStringLiteral("abc")).toString(),
              QStringLiteral("Result<String>.ok(abc)"));
    EXPECT_EQ(Result<void>::ok().toString(), QStringLiteral("Result<void>.ok(null)"));
    EXPECT_EQ(Result<std::optional<QString>>::ok(std::nullopt).toString(),
              QStringLiteral("Result<String?>.ok(null)"));
    EXPECT_EQ(Result<QStringList>::ok({QStringLiteral("a"), QStringLiteral("b")}).toString(),
              QStringLiteral("Result<List<String>>.ok([a, b])"));
    EXPECT_EQ(Result<void>::error(makeError<NetworkFailure>(QStringLiteral("reset"))).toString(),
              QStringLiteral("Result<void>.error(NetworkFailure: reset)"));
    EXPECT_EQ(Result<Point>::error(makeError<FormatFailure>(QStringLiteral("bad"))).toString(),
              QStringLiteral("Result<Point>.error(FormatException: bad)"));
}

TEST(ResultTest, WrongCaseAccessIsAProgrammingError) {
    const auto ok = Result<int>::ok(3);
    const auto failed = Result<int>::error(makeError<FormatFailure>(QStringLiteral("x")));
    EXPECT_TRUE(ok.isOk());
    EXPECT_EQ(ok.value(), 3);
    // Asking an ok Result for its error, or a failed one for its value, throws rather than
    // returning something.
    EXPECT_THROW((void)ok.error(), std::logic_error);
    EXPECT_THROW((void)failed.value(), std::logic_error);
    EXPECT_TRUE(errorAs<FormatFailure>(failed.error()));
    EXPECT_FALSE(errorAs<NetworkFailure>(failed.error()));
}

// Both toString and textOf give the mask, and only reveal returns the stored text.
TEST(SecretTest, NeverShowsItsValue) {
    const Secret token(QStringLiteral("abc123"));
    EXPECT_EQ(token.toString(), QStringLiteral("******"));
    EXPECT_EQ(textOf(token), QStringLiteral("******"));
    EXPECT_EQ(token.reveal(), QStringLiteral("abc123"));
}

}  // namespace
}  // namespace orvela
