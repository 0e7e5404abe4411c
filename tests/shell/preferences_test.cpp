/*
 * Checks how Preferences is read from JSON, copied, written as JSON and as text, and how
 * PreferencesRepository keeps one record per user in a LocalStore. The first test covers
 * Preferences alone. The repository tests build a LocalStore on a temporary folder, with a
 * CredentialProtector over an in-memory key store. They drive it through run() and read the stored
 * text back with preferencesKey. fromJson rejects a record with a wrongly typed member, but the
 * repository's load gives that member its default, logs a warning and keeps members it does not
 * know.
 */
#include "app/shell/preferences_repository.h"

#include "app/shell/logger.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/scoped_log_sink.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvela::shell {
namespace {

using testing::run;
using Json = nlohmann::ordered_json;

// Preferences values are listed in the order physicalPttEnabled, pttKeyboardKeyId,
// boardPressureEnabled, then the optional microphone and speaker device ids, as the expected JSON
// below shows.
TEST(PreferencesTest, JsonRulesTextFormAndCopy) {
    struct Case {
        const char* json;
        Preferences expected;
    };
    // An absent or null member takes its default of false, 32 or false. A whole-number key id is
    // accepted as a double, and 65.9 becomes 65, so the fraction is cut off.
    const Case cases[] = {
        {"{}", Preferences{false, 32, false}},
        {R"({"physicalPttEnabled":true})", Preferences{true, 32, false}},
        {R"({"pttKeyboardKeyId":65.0})", Preferences{false, 65, false}},
        {R"({"pttKeyboardKeyId":65.9,"boardPressureEnabled":true})", Preferences{false, 65, true}},
        {R"({"physicalPttEnabled":null,"pttKeyboardKeyId":null,"boardPressureEnabled":null})", Preferences{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(Preferences::fromJson(Json::parse(c.json)).value(), c.expected);
    }
    // fromJson here is strict: a string where a bool or number belongs is an error, not a default,
    // and so is a top-level array instead of an object.
    for (const char* bad : {R"({"physicalPttEnabled":"yes"})", R"({"pttKeyboardKeyId":"32"})", "[]"}) {
        EXPECT_TRUE(Preferences::fromJson(Json::parse(bad)).isError()) << bad;
    }
    // std::nullopt leaves the key id as it was, so only the two flags change from the defaults.
    const Preferences p = Preferences::defaults().copyWith(true, std::nullopt, true);
    EXPECT_EQ(p, (Preferences{true, 32, true}));
    // ordered_json keeps insertion order, so the dump can be compared as exact text. With no
    // devices chosen, neither device member is written.
    EXPECT_EQ(p.toJson().dump(),
              R"({"physicalPttEnabled":true,"pttKeyboardKeyId":32,"boardPressureEnabled":true})");
    EXPECT_EQ(p.toString(),
              QStringLiteral(
                  "Preferences(physicalPttEnabled: true, pttKeyboardKeyId: 32, boardPressureEnabled: true)"));
    // Empty braces keep the first three members; the last two set the chosen devices, which are
    // then written after the three fixed members.
    const Preferences chosen = p.copyWith({}, {}, {}, QStringLiteral("mic_b"), QStringLiteral("speaker_b"));
    EXPECT_EQ(chosen.toJson().dump(),
              R"({"physicalPttEnabled":true,"pttKeyboardKeyId":32,"boardPressureEnabled":true,)"
              R"("microphoneDeviceId":"mic_b","speakerDeviceId":"speaker_b"})");
    // Reading the written JSON back gives an equal value, device ids included.
    EXPECT_EQ(Preferences::fromJson(chosen.toJson()).value(), chosen);
    EXPECT_EQ(chosen.toString(), QStringLiteral("Preferences(physicalPttEnabled: true, pttKeyboardKeyId: 32, "
                                                "boardPressureEnabled: true, microphoneDeviceId: mic_b, "
                                                "speakerDeviceId: speaker_b)"));
    EXPECT_EQ(preferencesKey(42), QStringLiteral("PREFERENCES:42"));
}

class PreferencesRepositoryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

// User ids keep separate records: saving for user 1 leaves user 2 at the defaults. A record whose
// text is not JSON at all fails to load until a save overwrites it.
TEST_F(PreferencesRepositoryTest, UsersAreIndependentAndDefaultsApply) {
    LocalStore store(std::make_shared<CredentialProtector>(std::make_unique<testing::MemoryKeyStore>(
                         std::make_shared<testing::MemoryKeyStore::State>())),
                     dir.filePath(QStringLiteral("s.json")));
    PreferencesRepository repository(store);
    EXPECT_EQ(run(repository.load(1)).value(), Preferences::defaults());
    ASSERT_TRUE(run(repository.save(Preferences{true, 65, false}, 1)).isOk());
    EXPECT_EQ(run(repository.load(1)).value(), (Preferences{true, 65, false}));
    EXPECT_EQ(run(repository.load(2)).value(), Preferences::defaults());

    // Writing raw text straight to the store goes around the repository, so the repository finds a
    // record it cannot parse.
    ASSERT_TRUE(run(store.write(preferencesKey(2), LocalStore::Value(QStringLiteral("{broken")))).isOk());
    // Unparseable text is a FormatFailure error, unlike a record that parses but has wrongly typed
    // members, which loads with defaults.
    EXPECT_TRUE(errorAs<FormatFailure>(run(repository.load(2)).error()));
    ASSERT_TRUE(run(repository.save(Preferences{}, 2)).isOk());
    EXPECT_EQ(run(repository.load(2)).value(), Preferences::defaults());
}

// The changed signal fires for a save even when the store cannot write.
TEST_F(PreferencesRepositoryTest, SaveNotifiesAlsoWhenTheWriteFails) {
    // A file where the store's folder should be makes every write fail.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    // Creating an empty file named "blocker" makes that path a file, so the store's path under it
    // cannot be written.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LocalStore store(std::make_shared<CredentialProtector>(std::make_unique<testing::MemoryKeyStore>(
                         std::make_shared<testing::MemoryKeyStore::State>())),
                     dir.filePath(QStringLiteral("blocker/s.json")));
    PreferencesRepository repository(store);
    QSignalSpy changed(&repository, &PreferencesRepository::changed);
    EXPECT_TRUE(run(repository.save(Preferences{true, 32, false}, 1)).isError());
    // Exactly one notification, for the one failed save.
    EXPECT_EQ(changed.count(), 1);
}

// A record written by another version or damaged by hand: members of the wrong type take their
// defaults (with a warning) and every member this program does not know survives the next save.
TEST_F(PreferencesRepositoryTest, WrongTypesLoadAsDefaultsAndUnknownMembersSurviveASave) {
    LocalStore store(std::make_shared<CredentialProtector>(std::make_unique<testing::MemoryKeyStore>(
                         std::make_shared<testing::MemoryKeyStore::State>())),
                     dir.filePath(QStringLiteral("s.json")));
    PreferencesRepository repository(store);
    struct Case {
        const char* stored;
        Preferences loaded;
        int warnings;
        // afterSave is the exact stored text, so it checks member order as well as values.
        const char* afterSave;  // after saving {true, 66, false}
    };
    // Members the program knows are rewritten in place, and those missing from the stored object
    // are appended. In the second case physicalPttEnabled was absent, so it ends up last. A
    // top-level array is replaced by a fresh object, with one warning. When no devices are chosen
    // on save, the stored device ids are dropped. A device id of the wrong type, like 5, loads as
    // unset with a warning.
    const Case cases[] = {
        {R"({"physicalPttEnabled":"yes","pttKeyboardKeyId":65,"boardPressureEnabled":true,"theme":"dark"})",
         Preferences{false, 65, true}, 1,
         R"({"physicalPttEnabled":true,"pttKeyboardKeyId":66,"boardPressureEnabled":false,"theme":"dark"})"},
        {R"({"pttKeyboardKeyId":"32","boardPressureEnabled":1,"extra":[1,{"a":null}]})", Preferences{}, 2,
         R"({"pttKeyboardKeyId":66,"boardPressureEnabled":false,"extra":[1,{"a":null}],"physicalPttEnabled":true})"},
        {R"({"physicalPttEnabled":true})", Preferences{true, 32, false}, 0,
         R"({"physicalPttEnabled":true,"pttKeyboardKeyId":66,"boardPressureEnabled":false})"},
        {"[1,2]", Preferences{}, 1,
         R"({"physicalPttEnabled":true,"pttKeyboardKeyId":66,"boardPressureEnabled":false})"},
        // Chosen devices read back; saving a record that follows the system removes them.
        {R"({"microphoneDeviceId":"mic_b","speakerDeviceId":"speaker_b","theme":"dark"})",
         Preferences{false, 32, false, QStringLiteral("mic_b"), QStringLiteral("speaker_b")}, 0,
         R"({"theme":"dark","physicalPttEnabled":true,"pttKeyboardKeyId":66,"boardPressureEnabled":false})"},
        {R"({"microphoneDeviceId":5,"speakerDeviceId":"speaker_b"})",
         Preferences{false, 32, false, {}, QStringLiteral("speaker_b")}, 1,
         R"({"physicalPttEnabled":true,"pttKeyboardKeyId":66,"boardPressureEnabled":false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Every case reuses user 7, so each write replaces the previous case's record.
        ASSERT_TRUE(
            run(store.write(preferencesKey(7), LocalStore::Value(QString::fromUtf8(c.stored)))).isOk());
        int warnings = 0;
        // The sink sits in an optional so it can be destroyed right after load. Only warnings from
        // load are counted, not any logged by the save that follows.
        std::optional<testing::ScopedLogSink> capture(std::in_place,
                                                      [&](LogLevel level, const QString&, const QString&) {
                                                          warnings += level == LogLevel::warning ? 1 : 0;
                                                      });
        const Result<Preferences> loaded = run(repository.load(7));
        capture.reset();
        ASSERT_TRUE(loaded.isOk());
        EXPECT_EQ(loaded.value(), c.loaded);
        EXPECT_EQ(warnings, c.warnings);
        ASSERT_TRUE(run(repository.save(Preferences{true, 66, false}, 7)).isOk());
        EXPECT_EQ(run(store.read<QString>(preferencesKey(7))).value(), QString::fromUtf8(c.afterSave));
        // A load after the save gives exactly the saved values, whatever was stored before.
        EXPECT_EQ(run(repository.load(7)).value(), (Preferences{true, 66, false}));
    }
}

}  // namespace
}  // namespace orvela::shell
