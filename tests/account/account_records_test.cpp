/*
 * Checks the JSON and text forms of the signed-in user record and of the login credentials. It
 * covers reading a service record and writing it back, round-tripping through the text form,
 * parsing and formatting the background colour, and rejecting missing, null or mistyped members.
 * It also checks that the token, code, password and identity tokens stay out of the text form.
 * Every user case starts from the one full record built by userJson and changes a single member,
 * so a failure points at that member.
 */
#include "app/account/auth_user.h"
#include "app/account/login_credentials.h"

#include <gtest/gtest.h>

namespace orvela::account {
namespace {

using Json = nlohmann::ordered_json;

// The full service record. The fractional id and lessonCount (42.9 and 5.0) check how numbers
// become whole counts, and the null avatarUrl and phone check optional members.
Json userJson() {
    return Json::parse(
        R"({"id":42.9,"avatarUrl":null,"name":"小红","phone":null,"backgroundColor":"#336699","clientId":"c",)"
        R"("token":"tok-123","isBound":true,"isTrialOver":false,"lessonCount":5.0,"rankTitle":"学霸"})");
}

TEST(AuthUserTest, ReadsAndWritesItsJson) {
    const Result<AuthUser> read = AuthUser::fromJson(userJson());
    ASSERT_TRUE(read.isOk()) << read.toString().toStdString();
    const AuthUser& u = read.value();
    // 42.9 reads as 42, not 43, so the fraction is dropped rather than rounded.
    EXPECT_EQ(u.id, 42);
    EXPECT_EQ(u.lessonCount, 5);
    EXPECT_EQ(u.avatarUrl, std::nullopt);
    EXPECT_EQ(u.rankTitle, QStringLiteral("学霸"));
    EXPECT_EQ(u.backgroundColor, QColor(0x33, 0x66, 0x99));
    // Written back, the numbers come out as the integers that were read (42 and 5). The members
    // keep the record's order, and the null optionals are written as null rather than left out.
    EXPECT_EQ(
        u.toJson().dump(),
        R"({"id":42,"avatarUrl":null,"name":"小红","phone":null,"backgroundColor":"#336699","clientId":"c",)"
        R"("token":"tok-123","isBound":true,"isTrialOver":false,"lessonCount":5,"rankTitle":"学霸"})");
    // The text form must round-trip to an equal record, and equality covers every member, the
    // token included.
    EXPECT_EQ(AuthUser::fromJsonText(u.toJsonText()).value(), u);
}

TEST(AuthUserTest, TextFormLeavesOutTheToken) {
    const AuthUser u = AuthUser::fromJson(userJson()).value();
    EXPECT_EQ(
        u.toString(),
        QStringLiteral("AuthUser(id: 42, avatarUrl: null, name: 小红, phone: null, backgroundColor: "
                       "Color(0xff336699), clientId: c, isBound: true, isTrialOver: false, lessonCount: 5, "
                       "rankTitle: 学霸)"));
    // Beyond the exact text above, this checks directly that the token value appears nowhere, so a
    // change in the format cannot let it in.
    EXPECT_FALSE(u.toString().contains(QStringLiteral("tok-123")));
}

TEST(AuthUserTest, BackgroundColours) {
    struct Case {
        const char* text;
        std::optional<QRgb> argb;
        const char* written;
    };
    // An eight-digit text puts alpha first (#80336699 gives alpha 0x80), the hash is optional and
    // lowercase is accepted. In these cases writing gives #RRGGBB in uppercase with the alpha
    // dropped. Five digits, a non-hex digit or an empty text give no colour.
    const Case cases[] = {
        {"#336699", 0xFF336699u, "#336699"},
        {"#80336699", 0x80336699u, "#336699"},
        {"336699", 0xFF336699u, "#336699"},
        {"#aabbcc", 0xFFAABBCCu, "#AABBCC"},
        {"#33669", std::nullopt, ""},
        {"#GG6699", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto color = parseBackgroundColor(QString::fromUtf8(c.text));
        // Presence must match first; the colour values are compared only when a colour was parsed.
        ASSERT_EQ(color.has_value(), c.argb.has_value());
        if (!color)
            continue;
        EXPECT_EQ(color->rgba(), *c.argb);
        EXPECT_EQ(formatBackgroundColor(*color), QString::fromUtf8(c.written));
    }
}

// Each required member must be an error both when absent and when null, so a present null counts
// as missing.
TEST(AuthUserTest, RequiredMembersAndTypes) {
    for (const char* key :
         {"name", "backgroundColor", "clientId", "token", "isBound", "isTrialOver", "id", "lessonCount"}) {
        SCOPED_TRACE(key);
        Json missing = userJson();
        missing.erase(key);
        EXPECT_TRUE(AuthUser::fromJson(missing).isError());
        Json null = userJson();
        null[key] = nullptr;
        EXPECT_TRUE(AuthUser::fromJson(null).isError());
    }
    // An optional member still has a type: a number where phone takes text or null is an error,
    // while leaving avatarUrl and rankTitle out entirely is accepted.
    Json wrongOptional = userJson();
    wrongOptional["phone"] = 5;
    EXPECT_TRUE(AuthUser::fromJson(wrongOptional).isError());
    Json absentOptionals = userJson();
    absentOptionals.erase("avatarUrl");
    absentOptionals.erase("rankTitle");
    EXPECT_TRUE(AuthUser::fromJson(absentOptionals).isOk());
}

TEST(LoginCredentialsTest, JsonAndTextForms) {
    struct Case {
        LoginCredentials credentials;
        const char* json;
        const char* text;
        const char* secret;
    };
    // Each credential kind writes its own members with the type tag last. Its text form names only
    // the non-secret identifiers, and the case's secret must not appear in it.
    const Case cases[] = {
        {LoginCredentials::phone(QStringLiteral("13800000000"), QStringLiteral("654321")),
         R"({"phone":"13800000000","code":"654321","type":"phone"})",
         "LoginCredentials.phone(phone: 13800000000)", "654321"},
        {LoginCredentials::password(QStringLiteral("13800000000"), QStringLiteral("pa55word!")),
         R"({"phone":"13800000000","password":"pa55word!","type":"password"})",
         "LoginCredentials.password(phone: 13800000000)", "pa55word!"},
        {LoginCredentials::huawei(QStringLiteral("auth-code"), QStringLiteral("id-token"),
                                  QStringLiteral("o1"), QStringLiteral("u1")),
         R"({"authorizationCode":"auth-code","idToken":"id-token","openId":"o1","unionId":"u1","type":"huawei"})",
         "LoginCredentials.huawei(openId: o1, unionId: u1)", "id-token"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.credentials.toJson().dump(), c.json);
        EXPECT_EQ(c.credentials.toString(), QString::fromUtf8(c.text));
        EXPECT_FALSE(c.credentials.toString().contains(QString::fromUtf8(c.secret)));
    }
    // The huawei case holds two secrets but the table has room for one, so the authorization code
    // is checked here.
    EXPECT_FALSE(cases[2].credentials.toString().contains(QStringLiteral("auth-code")));
}

}  // namespace
}  // namespace orvela::account
