/*
 * Checks openExternalLink with a fake launcher that records each URL it receives and answers with
 * a chosen Result<bool>. A successful open leaves the window without alerts. A false answer and an
 * error both put up an alert that names the address and has a single confirm button; pressing it
 * lets the task finish.
 */
#include "app/ui/external_link.h"
#include "app/shell/failure.h"
#include "app/ui/alert_overlay.h"
#include "tests/support/test_support.h"
#include "tests/ui/widget_test_support.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orvela::ui {
namespace {

using testing::waitUntil;

const QUrl kAddress(QStringLiteral("https://example.invalid/privacy/"));

// Each launch appends its URL to seen and calls answer once; seen must outlive the launcher.
LinkLauncher launcherAnswering(std::function<Result<bool>()> answer, QList<QUrl>* seen) {
    return [answer = std::move(answer), seen](QUrl url) -> QCoro::Task<Result<bool>> {
        seen->append(url);
        co_return answer();
    };
}

class ExternalLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ORVELA_REQUIRE_SERVICE("x11");
        window_ = std::make_unique<QWidget>();
        window_->resize(480, 360);
        test::showActive(*window_);
    }

    std::unique_ptr<QWidget> window_;
    QList<QUrl> seen_;
};

TEST_F(ExternalLinkTest, AnOpenedLinkShowsNothing) {
    // run drives the coroutine to completion before the checks below.
    testing::run(openExternalLink(window_.get(), kAddress,
                                  launcherAnswering([] { return Result<bool>::ok(true); }, &seen_)));
    EXPECT_EQ(seen_, QList<QUrl>{kAddress});
    EXPECT_TRUE(AlertOverlay::openAlerts(window_.get()).isEmpty());
}

TEST_F(ExternalLinkTest, AFailureShowsTheAlertWithTheAddress) {
    const std::function<Result<bool>()> failures[] = {
        [] { return Result<bool>::ok(false); },
        [] { return Result<bool>::error(makeError<NetworkFailure>(QStringLiteral("no handler"))); },
    };
    for (const auto& failure : failures) {
        // The task is kept rather than run, so the alert can be inspected while openExternalLink
        // is still waiting on it.
        auto task = openExternalLink(window_.get(), kAddress, launcherAnswering(failure, &seen_));
        ASSERT_TRUE(waitUntil([&] { return !AlertOverlay::openAlerts(window_.get()).isEmpty(); }));
        // last() takes the newest alert, the one raised by this iteration.
        AlertCard* card = AlertOverlay::openAlerts(window_.get()).last()->card();
        EXPECT_EQ(card->accessibleName(), QStringLiteral("无法打开链接"));
        EXPECT_EQ(card->accessibleDescription(),
                  QStringLiteral("无法打开链接：https://example.invalid/privacy/"));
        EXPECT_EQ(card->cancelAction(), nullptr);
        EXPECT_EQ(card->confirmAction()->text(), QStringLiteral("确定"));
        QTest::mouseClick(card->confirmAction(), Qt::LeftButton);
        // Run only after confirming, because the task is waiting for the alert to be dismissed.
        testing::run(std::move(task));
    }
}

}  // namespace
}  // namespace orvela::ui
