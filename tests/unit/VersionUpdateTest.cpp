/*
 * Tests `compareVersions` and the version check that `VersionObserver` runs against fake feed and
 * bundle services. A table of version pairs is compared in both orders under the C locale. The
 * check fixture installs a `FakeFeedTransport` and a `VersionBundle` reporting "1.9". It records
 * `(isUpdated, loading)` and the calling thread at every `objectWillChange`. Its `run` helper
 * starts a check, answers it, pumps events and returns the captured stdout with the final state.
 * Other cases cover the request's shape, the reply decoding table, oversized and empty replies,
 * answers from another thread, answers after the observer is gone, and the shared observer.
 */
#include "VersionUpdate.h"

#include "helpers/update-feed/VersionBundle.h"
#include "platform/feed/FakeFeedTransport.h"
#include "support/Fakes.h"
#include "support/Wait.h"

#include <QLocale>
#include <QThread>
#include <clocale>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform;

// --- The comparison -------------------------------------------------------

struct OrderCase {
    const char* a;
    const char* b;
    int expected; // the sign of a compared with b
    friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.a << " vs " << c.b; }
};

// Under the C locale, where a collator-based comparison silently falls back
// to plain text order.
class CompareVersionsTest : public ::testing::TestWithParam<OrderCase> {
protected:
    // Both the Qt default locale and the C runtime locale are set to "C", so results cannot depend
    // on the machine's language settings; the previous Qt default is saved for `TearDown`.
    void SetUp() override {
        saved = QLocale();
        QLocale::setDefault(QLocale::c());
        std::setlocale(LC_ALL, "C");
    }
    void TearDown() override { QLocale::setDefault(saved); }
    QLocale saved;
};

// Reduces a `std::strong_ordering` to -1, 0 or 1, so it can be compared with `expected` and
// negated for the reversed call.
int sign(std::strong_ordering o) {
    return o < 0 ? -1 : o > 0 ? 1 : 0;
}

// Each pair is checked both ways, and the second call must give the negated sign: "1.10" vs "1.9"
// must give 1, and "1.9" vs "1.10" must give -1.
TEST_P(CompareVersionsTest, OrdersDigitRunsAsNumbers) {
    const OrderCase c = GetParam();
    EXPECT_EQ(sign(compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b))), c.expected)
        << c.a << " vs " << c.b;
    EXPECT_EQ(sign(compareVersions(QString::fromUtf8(c.b), QString::fromUtf8(c.a))), -c.expected)
        << c.b << " vs " << c.a;
}

// The table fixes several rules. Leading zeros are ignored ("1.01" equals "1.1"). An extra
// component ranks higher even when it is zero ("1.2.0" > "1.2"). The empty string is below
// "0.0.0". A suffix ranks higher ("1.0-beta" > "1.0"). Letters order as text.
INSTANTIATE_TEST_SUITE_P(
    Table, CompareVersionsTest,
    ::testing::Values(OrderCase{"1.10", "1.9", 1}, OrderCase{"1.9.1", "1.9", 1}, OrderCase{"1.2", "1.2", 0},
                      OrderCase{"10.0", "2.0", 1}, OrderCase{"1.0.10", "1.0.9", 1},
                      OrderCase{"1.0.0", "0.0.0", 1}, OrderCase{"0.0.1", "0.0.0", 1},
                      OrderCase{"", "0.0.0", -1}, OrderCase{"1.2.0", "1.2", 1}, OrderCase{"1.01", "1.1", 0},
                      OrderCase{"1.0.0", "1.0", 1}, OrderCase{"2", "1.99", 1},
                      OrderCase{"1.0-beta", "1.0", 1}, OrderCase{"1.a", "1.b", -1}, OrderCase{"v10", "v9", 1},
                      // Longer than any integer type: no overflow.
                      OrderCase{"1.123456789012345678901234567890", "1.123456789012345678901234567889", 1}));

// --- The check ------------------------------------------------------------

// The outcome as the views see it, and what was printed.
struct Outcome {
    // The stdout captured while the reply was handled.
    std::string printed;
    bool isUpdated;
    bool loading;
    // (isUpdated, loading) at each announcement, which comes before the write.
    std::vector<std::pair<bool, bool>> announced;
};

class VersionCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        transport = test::installFake<FeedTransport, FakeFeedTransport>();
        bundle = test::installFake<Bundle, test::VersionBundle>(QStringLiteral("1.9"));
        observer = std::make_unique<VersionObserver>();
        // The signal fires before the write, so each recorded pair is the state just before a
        // change.
        QObject::connect(observer.get(), &VersionObserver::objectWillChange, [this] {
            announced.emplace_back(observer->isUpdated(), observer->loading());
            // Once any announcement arrives off the application's main thread, this stays false
            // for the rest of the test.
            announcedOnMain = announcedOnMain && QThread::currentThread() == qApp->thread();
        });
    }
    // The observer is destroyed first, while the fakes it used are still installed.
    void TearDown() override {
        observer.reset();
        Service<FeedTransport>::uninstall();
        Service<Bundle>::uninstall();
    }

    // Checks, answers with `reply` on this thread and collects the outcome.
    Outcome run(const FeedReply& reply) {
        observer->checkVersion();
        // Capture starts after `checkVersion`, so only output caused by the answer is collected.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(transport->answer(reply));
        // Delivers any publication that was queued rather than made directly, before the state is
        // read.
        QCoreApplication::processEvents();
        return {testing::internal::GetCapturedStdout(), observer->isUpdated(), observer->loading(),
                announced};
    }

    FakeFeedTransport* transport = nullptr;
    test::VersionBundle* bundle = nullptr;
    std::unique_ptr<VersionObserver> observer;
    std::vector<std::pair<bool, bool>> announced;
    bool announcedOnMain = true;
};

// Before any check, `isUpdated` is false and `loading` is true. One `checkVersion` makes exactly
// one request: https, default port (-1), a fixed path, no query, and a cap of 64 * 1024 = 65536
// bytes.
TEST_F(VersionCheckTest, StartsNotFinishedAndAsksTheFeedOnceOverHttps) {
    EXPECT_FALSE(observer->isUpdated());
    EXPECT_TRUE(observer->loading());
    observer->checkVersion();
    ASSERT_EQ(transport->requests.size(), 1u);
    const QUrl url = transport->requests[0].url;
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_FALSE(url.host().isEmpty());
    EXPECT_EQ(url.port(), -1);
    EXPECT_EQ(url.path(), "/releases/version.json");
    EXPECT_FALSE(url.hasQuery());
    EXPECT_EQ(transport->requests[0].maxBytes, 64 * 1024);
}

struct DecodeCase {
    const char* name;
    const char* bundleVersion;
    const char* reply;
    const char* printed; // exact line, or the start of it for "Check Version error "
    bool isUpdated;
    friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

// Reuses the check fixture with one `DecodeCase` per instance.
class VersionOutcomeTest : public VersionCheckTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(VersionOutcomeTest, PrintsOneLineThenPublishesIsUpdatedThenLoading) {
    const DecodeCase c = GetParam();
    bundle->version = QString::fromUtf8(c.bundleVersion);
    const Outcome o = run(FeedReply{QByteArray(c.reply), false});

    const std::string expected = c.printed;
    // Error lines are matched loosely: they must start with the fixed prefix, have at least one
    // character after it, and end in their only newline.
    if (expected == "Check Version error ") {
        // The fixed text, a blank, a description, on one line.
        EXPECT_EQ(o.printed.rfind(expected, 0), 0u) << o.printed;
        EXPECT_GT(o.printed.size(), expected.size() + 1) << "no description";
        // The first newline sitting at `size() - 1` means the line ends there and contains no
        // other line break.
        EXPECT_EQ(o.printed.find('\n'), o.printed.size() - 1) << o.printed;
    } else {
        EXPECT_EQ(o.printed, expected + "\n");
    }
    EXPECT_EQ(o.isUpdated, c.isUpdated);
    EXPECT_FALSE(o.loading);
    // The first announcement sees the initial (false, true). The second sees the new `isUpdated`
    // with `loading` still true. So `isUpdated` is written before `loading`.
    const std::vector<std::pair<bool, bool>> order{{false, true}, {c.isUpdated, true}};
    EXPECT_EQ(o.announced, order);
}

// Any case whose expected text equals this string takes the prefix-only check above.
const char* const kError = "Check Version error ";

// In the table, every error leaves `isUpdated` true. An empty bundle version prints as "0.0.0". A
// null `version` or `url` counts as absent. Relative URLs are accepted, but a bad escape, an empty
// string or a non-string `url` is an error. The lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionOutcomeTest,
    ::testing::Values(
        DecodeCase{"Newer", "1.9", R"({"version":"1.10"})", "Version outdate 1.9 < 1.10", false},
        DecodeCase{"NewerPatch", "1.9", R"({"version":"1.9.1","url":"https://example.org/x"})",
                   "Version outdate 1.9 < 1.9.1", false},
        DecodeCase{"Equal", "1.2", R"({"version":"1.2"})", "Version updated 1.2", true},
        DecodeCase{"Older", "2.0", R"({"version":"1.10"})", "Version updated 2.0", true},
        DecodeCase{"EmptyObject", "1.0.0", "{}", "Version updated 1.0.0", true},
        DecodeCase{"NullVersion", "1.0.0", R"({"version":null})", "Version updated 1.0.0", true},
        DecodeCase{"NullUrlIsAbsent", "1.0.0", R"({"version":"3","url":null})", "Version outdate 1.0.0 < 3",
                   false},
        DecodeCase{"OtherMembersIgnored", "1.0.0", R"({"version":"1.1","notes":[1,{"a":null}]})",
                   "Version outdate 1.0.0 < 1.1", false},
        DecodeCase{"NoBundleVersion", "", R"({"version":"0.0.1"})", "Version outdate 0.0.0 < 0.0.1", false},
        DecodeCase{"NoVersionAnywhere", "", "{}", "Version updated 0.0.0", true},
        DecodeCase{"VersionNotText", "1.0.0", R"({"version":2})", kError, true},
        DecodeCase{"VersionFalse", "1.0.0", R"({"version":false})", kError, true},
        DecodeCase{"UrlNotAddress", "1.0.0", R"({"version":"9.0","url":"not an address"})", kError, true},
        // A relative reference is an address: the newer version still shows.
        DecodeCase{"UrlRelative", "1.0.0", R"({"version":"9.0","url":"/changelog"})",
                   "Version outdate 1.0.0 < 9.0", false},
        DecodeCase{"UrlRelativePath", "1.0.0", R"({"version":"9.0","url":"changelog?from=1.0.0#top"})",
                   "Version outdate 1.0.0 < 9.0", false},
        DecodeCase{"UrlRelativeSameVersion", "9.0", R"({"version":"9.0","url":"../changelog"})",
                   "Version updated 9.0", true},
        DecodeCase{"UrlBadEscape", "1.0.0", R"({"version":"9.0","url":"/change%zzlog"})", kError, true},
        DecodeCase{"UrlEmpty", "1.0.0", R"({"version":"9.0","url":""})", kError, true},
        DecodeCase{"UrlNotText", "1.0.0", R"({"version":"9.0","url":7})", kError, true},
        DecodeCase{"Array", "1.0.0", R"([{"version":"9.0"}])", kError, true},
        DecodeCase{"Scalar", "1.0.0", R"("9.0")", kError, true},
        DecodeCase{"JsonNull", "1.0.0", "null", kError, true},
        DecodeCase{"Truncated", "1.0.0", R"({"version":"9.0")", kError, true},
        DecodeCase{"HtmlErrorPage", "1.0.0", "<html><body><h1>404 Not Found</h1></body></html>", kError,
                   true},
        DecodeCase{"Whitespace", "1.0.0", " \n", kError, true}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// An oversized flag with no bytes takes the error path: `isUpdated` becomes true and `loading`
// ends.
TEST_F(VersionCheckTest, OversizedReplyIsUndecodable) {
    const Outcome o = run(FeedReply{{}, true});
    EXPECT_EQ(o.printed.rfind("Check Version error ", 0), 0u) << o.printed;
    EXPECT_TRUE(o.isUpdated);
    EXPECT_FALSE(o.loading);
}

// A default `FeedReply` prints nothing, announces nothing and leaves the initial (false, true)
// state.
TEST_F(VersionCheckTest, NoDataChangesNothing) {
    const Outcome o = run(FeedReply{});
    EXPECT_EQ(o.printed, "");
    EXPECT_FALSE(o.isUpdated);
    EXPECT_TRUE(o.loading);
    EXPECT_TRUE(o.announced.empty());
}

TEST_F(VersionCheckTest, AnOutcomeFromAnotherThreadIsPublishedOnTheMainThread) {
    observer->checkVersion();
    testing::internal::CaptureStdout();
    // The answer comes from a worker thread; after `join`, nothing has been published yet.
    std::thread worker([this] { transport->answer(QByteArrayLiteral(R"({"version":"2.0"})")); });
    worker.join();
    // Handed over, not written from the worker.
    EXPECT_TRUE(observer->loading());
    EXPECT_TRUE(announced.empty());
    // The queued publication runs on the main thread while `waitFor` waits for `loading` to turn
    // false.
    EXPECT_TRUE(test::waitFor([this] { return !observer->loading(); }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Version outdate 1.9 < 2.0\n");
    EXPECT_FALSE(observer->isUpdated());
    EXPECT_EQ(announced.size(), 2u);
    EXPECT_TRUE(announcedOnMain);
}

// The observer is destroyed between the request and the answer. The transport still accepts the
// reply, but nothing is printed.
TEST_F(VersionCheckTest, AnAnswerAfterTheCheckerIsGoneIsDropped) {
    observer->checkVersion();
    observer.reset();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(transport->answer(QByteArrayLiteral(R"({"version":"2.0"})")));
    QCoreApplication::processEvents();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(VersionCheckTest, TheSharedCheckerLivesUntilReset) {
    // `versionObserver` returns the same instance on each call, and it starts in the loading
    // state.
    VersionObserver& shared = versionObserver();
    EXPECT_EQ(&shared, &versionObserver());
    EXPECT_TRUE(shared.loading());
    // Resetting it here keeps the shared observer from carrying over into later tests.
    resetVersionObserver();
}

} // namespace
