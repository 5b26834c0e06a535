// The update check end to end over real HTTPS: the checker and the Qt Network
// transport against a server on 127.0.0.1 whose CA only the test trusts.

#include "VersionUpdate.h"
#include "helpers/update-feed/FeedServer.h"
#include "helpers/update-feed/VersionBundle.h"
#include "platform/feed/FeedTransport.h"
#include "support/Fakes.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace platform;
using namespace std::chrono_literals;

// Sends the checker's request to the local server instead of the feed host,
// through the real transport, and notes what was asked and when it ended.
class LoopbackFeed final : public FeedTransport {
public:
    LoopbackFeed(std::unique_ptr<FeedTransport> real, quint16 port) : real(std::move(real)), port(port) {}
    void get(const QUrl& url, qint64 maxBytes, Completion done) override {
        asked = url;
        QUrl local = url;
        local.setHost(QStringLiteral("127.0.0.1"));
        local.setPort(port);
        real->get(local, maxBytes, [this, done = std::move(done)](FeedReply reply) {
            done(std::move(reply));
            ++finished;
        });
    }
    std::unique_ptr<FeedTransport> real;
    quint16 port;
    QUrl asked;
    int finished = 0;
};

QByteArray http(const QByteArray& status, const QByteArray& body, const QByteArray& type = "application/json",
                bool withLength = true) {
    QByteArray raw = "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nConnection: close\r\n";
    if (withLength) raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return raw + "\r\n" + body;
}

QByteArray chunked(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
           "Connection: close\r\n\r\n" +
           QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
}

// A feed object announcing `version`, padded with blanks to `size` bytes.
QByteArray paddedFeed(const QByteArray& version, qsizetype size) {
    QByteArray body = R"({"version":")" + version + R"(")";
    body += QByteArray(size - body.size() - 1, ' ');
    return body + "}";
}

struct Outcome {
    bool finished = false; // the transport reported the end
    std::string printed;
    bool isUpdated = false;
    bool loading = true;
};

class VersionUpdateHttpsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certificates = new test::FeedCertificates; }
    static void TearDownTestSuite() {
        delete certificates;
        certificates = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(certificates->ok()) << certificates->error().toStdString();
        bundle = test::installFake<Bundle, test::VersionBundle>(QStringLiteral("1.9"));
    }
    void TearDown() override {
        Service<FeedTransport>::uninstall();
        Service<Bundle>::uninstall();
    }

    // The default configuration plus the test CA: the system's trust, widened
    // for this test alone.
    static QSslConfiguration trustingTestCa() {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificate(certificates->trustedCa);
        return tls;
    }

    // One check against the server on `port`, to its end.
    Outcome check(quint16 port, const QSslConfiguration& tls = trustingTestCa(),
                  std::chrono::milliseconds timeout = 60s) {
        feed = test::installFake<FeedTransport, LoopbackFeed>(makeQtFeedTransport(tls, timeout), port);
        VersionObserver observer;
        Outcome o;
        testing::internal::CaptureStdout();
        observer.checkVersion();
        o.finished = test::waitFor([this] { return feed->finished > 0; }, 30000);
        QCoreApplication::processEvents();
        o.printed = testing::internal::GetCapturedStdout();
        o.isUpdated = observer.isUpdated();
        o.loading = observer.loading();
        return o;
    }

    static test::FeedCertificates* certificates;
    test::VersionBundle* bundle = nullptr;
    LoopbackFeed* feed = nullptr;
};

test::FeedCertificates* VersionUpdateHttpsTest::certificates = nullptr;

const char* const kError = "Check Version error ";

struct HttpsCase {
    const char* name;
    const char* bundleVersion;
    QByteArray response;
    const char* printed; // the exact line, kError for its start, "" for none
    bool isUpdated;
    bool loading;
    friend void PrintTo(const HttpsCase& c, std::ostream* os) { *os << c.name; }
};

class VersionUpdateHttpsOutcomeTest : public VersionUpdateHttpsTest,
                                      public ::testing::WithParamInterface<HttpsCase> {};

TEST_P(VersionUpdateHttpsOutcomeTest, OneGetOfTheFeedThenTheOutcome) {
    const HttpsCase& c = GetParam();
    bundle->version = QString::fromUtf8(c.bundleVersion);
    test::FeedServer server(certificates->server);
    ASSERT_TRUE(server.listen());
    server.respond(c.response);

    const Outcome o = check(server.port());
    ASSERT_TRUE(o.finished);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests[0].startsWith("GET /releases/version.json HTTP/1.1\r\n"))
        << server.requests[0].data();
    EXPECT_EQ(feed->asked.scheme(), "https");

    const std::string expected = c.printed;
    if (expected == kError) {
        EXPECT_EQ(o.printed.rfind(expected, 0), 0u) << o.printed;
        EXPECT_EQ(o.printed.find('\n'), o.printed.size() - 1) << o.printed;
    } else if (expected.empty()) {
        EXPECT_EQ(o.printed, "");
    } else {
        EXPECT_EQ(o.printed, expected + "\n");
    }
    EXPECT_EQ(o.isUpdated, c.isUpdated);
    EXPECT_EQ(o.loading, c.loading);
}

const QByteArray kNewer = R"({"version":"1.10","url":"https://vorlomax.app/changelog"})";

INSTANTIATE_TEST_SUITE_P(
    Feed, VersionUpdateHttpsOutcomeTest,
    ::testing::Values(
        HttpsCase{"Newer", "1.9", http("200 OK", kNewer), "Version outdate 1.9 < 1.10", false, false},
        HttpsCase{"Equal", "1.2", http("200 OK", R"({"version":"1.2"})"), "Version updated 1.2", true, false},
        HttpsCase{"Older", "2.0", http("200 OK", kNewer), "Version updated 2.0", true, false},
        HttpsCase{"Undecodable", "1.9", http("200 OK", R"({"version": 1.10)"), kError, true, false},
        HttpsCase{"InvalidUrl", "1.9", http("200 OK", R"({"version":"2.0","url":"http://exa mple.org"})"),
                  kError, true, false},
        HttpsCase{"NullVersion", "1.9", http("200 OK", R"({"version":null})"), "Version updated 1.9", true,
                  false},
        HttpsCase{"EmptyObject", "1.9", http("200 OK", "{}"), "Version updated 1.9", true, false},
        HttpsCase{"HtmlErrorPage", "1.9",
                  http("404 Not Found", "<html><body><h1>Not Found</h1></body></html>", "text/html"), kError,
                  true, false},
        // The status is not looked at: a feed object on an error status still counts.
        HttpsCase{"FeedOnServerError", "1.9", http("500 Internal Server Error", kNewer),
                  "Version outdate 1.9 < 1.10", false, false},
        HttpsCase{"Chunked", "1.9", chunked(kNewer), "Version outdate 1.9 < 1.10", false, false},
        HttpsCase{"ExactlyTheLimit", "1.9", http("200 OK", paddedFeed("2.0", 64 * 1024)),
                  "Version outdate 1.9 < 2.0", false, false},
        HttpsCase{"OverTheLimitDeclared", "1.9", http("200 OK", paddedFeed("2.0", 64 * 1024 + 1)), kError,
                  true, false},
        HttpsCase{"OverTheLimitUndeclared", "1.9",
                  http("200 OK", paddedFeed("2.0", 64 * 1024 + 1), "application/json", false), kError, true,
                  false},
        HttpsCase{"EmptyBody", "1.9", http("200 OK", ""), "", false, true},
        HttpsCase{"HeadOnlyThenClose", "1.9", "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"ver", "",
                  false, true}),
    [](const ::testing::TestParamInfo<HttpsCase>& info) { return std::string(info.param.name); });

// A request starts from the event loop, not inside the caller's start-up: a
// transport that goes before then sends nothing and calls nothing back.
TEST_F(VersionUpdateHttpsTest, ARequestWhoseTransportGoesBeforeTheEventLoopRunsIsNeverSent) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/releases/version.json").arg(server.serverPort()));
    bool called = false;
    {
        auto transport = makeQtFeedTransport(trustingTestCa(), 60s);
        transport->get(url, 1024, [&](FeedReply) { called = true; });
    }
    test::settle(500);
    EXPECT_FALSE(server.hasPendingConnections()) << "the request went out";
    EXPECT_FALSE(called);

    // Kept, the same request does reach the server.
    auto transport = makeQtFeedTransport(trustingTestCa(), 60s);
    transport->get(url, 1024, [](FeedReply) {});
    EXPECT_FALSE(server.hasPendingConnections());
    EXPECT_TRUE(test::waitFor([&] { return server.hasPendingConnections(); }));
}

TEST_F(VersionUpdateHttpsTest, ServerClosingWithoutDataChangesNothing) {
    test::FeedServer server(certificates->server);
    ASSERT_TRUE(server.listen());
    server.closeAfterRequest();
    const Outcome o = check(server.port());
    ASSERT_TRUE(o.finished);
    // Qt sends an idempotent GET once more when the connection closes before
    // any reply; never more.
    EXPECT_GE(server.requests.size(), 1);
    EXPECT_LE(server.requests.size(), 2);
    EXPECT_EQ(o.printed, "");
    EXPECT_FALSE(o.isUpdated);
    EXPECT_TRUE(o.loading);
}

TEST_F(VersionUpdateHttpsTest, EndlessReplyIsStoppedAndUndecodable) {
    test::FeedServer server(certificates->server);
    ASSERT_TRUE(server.listen());
    constexpr qint64 total = 64 * 1024 * 1024;
    server.stream("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{", total);
    const Outcome o = check(server.port());
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.printed.rfind(kError, 0), 0u) << o.printed;
    EXPECT_TRUE(o.isUpdated);
    EXPECT_FALSE(o.loading);
    // The client hung up long before the end.
    EXPECT_TRUE(test::waitFor([&] { return server.clientLeft; }));
    EXPECT_LT(server.bodySent, total / 4);
}

// Certificates the client must refuse: the server is reached, the handshake
// starts, and no request is ever sent.
struct RefusedCase {
    const char* name;
    test::ServerIdentity test::FeedCertificates::*identity;
    bool configAsksNoVerification;
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class VersionUpdateHttpsRefusedTest : public VersionUpdateHttpsTest,
                                      public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(VersionUpdateHttpsRefusedTest, GivesNoDataAndNoBanner) {
    const RefusedCase& c = GetParam();
    test::FeedServer server(certificates->*c.identity);
    ASSERT_TRUE(server.listen());
    server.respond(http("200 OK", kNewer));
    QSslConfiguration tls = trustingTestCa();
    if (c.configAsksNoVerification) tls.setPeerVerifyMode(QSslSocket::VerifyNone);

    const Outcome o = check(server.port(), tls);
    ASSERT_TRUE(o.finished);
    EXPECT_GE(server.handshakesStarted, 1);
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_EQ(o.printed, "");
    EXPECT_FALSE(o.isUpdated);
    EXPECT_TRUE(o.loading);
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, VersionUpdateHttpsRefusedTest,
    ::testing::Values(RefusedCase{"UntrustedIssuer", &test::FeedCertificates::untrusted, false},
                      RefusedCase{"OtherHostName", &test::FeedCertificates::otherName, false},
                      RefusedCase{"VerifyNoneInConfig", &test::FeedCertificates::untrusted, true}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The system's trust alone does not cover the test CA: the default
// configuration refuses the very server the other tests reach.
TEST_F(VersionUpdateHttpsTest, TheTestCaIsTrustedOnlyThroughTheTestsConfiguration) {
    test::FeedServer server(certificates->server);
    ASSERT_TRUE(server.listen());
    server.respond(http("200 OK", kNewer));
    const Outcome o = check(server.port(), QSslConfiguration::defaultConfiguration());
    ASSERT_TRUE(o.finished);
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_EQ(o.printed, "");
    EXPECT_TRUE(o.loading);
}

// A server that never answers is dropped after the transfer time-out (60 s in
// the application; short here), without data.
TEST_F(VersionUpdateHttpsTest, SilentServerIsDroppedAfterTheTimeout) {
    test::FeedServer server(certificates->server);
    ASSERT_TRUE(server.listen());
    server.stayMute();
    QElapsedTimer elapsed;
    elapsed.start();
    const Outcome o = check(server.port(), trustingTestCa(), 600ms);
    ASSERT_TRUE(o.finished);
    // Not before its time (coarse timers may fire a few per cent early).
    EXPECT_GE(elapsed.elapsed(), 500);
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(test::waitFor([&] { return server.clientLeft; }));
    EXPECT_EQ(o.printed, "");
    EXPECT_FALSE(o.isUpdated);
    EXPECT_TRUE(o.loading);
}

// The time-out is for a transfer that stalls, not for one that is slow: a
// reply whose pieces come closer together than the time-out arrives whole.
TEST_F(VersionUpdateHttpsTest, SlowServerThatKeepsSendingIsNotDropped) {
    test::FeedServer server(certificates->server);
    ASSERT_TRUE(server.listen());
    server.respondSlowly(http("200 OK", kNewer), 5, 250ms);
    QElapsedTimer elapsed;
    elapsed.start();
    const Outcome o = check(server.port(), trustingTestCa(), 600ms);
    ASSERT_TRUE(o.finished);
    EXPECT_GE(elapsed.elapsed(), 4 * 250);
    EXPECT_EQ(o.printed, "Version outdate 1.9 < 1.10\n");
    EXPECT_FALSE(o.loading);
}

// Nothing listening on the port: no data, at once.
TEST_F(VersionUpdateHttpsTest, ServerGoneGivesNoData) {
    quint16 port = 0;
    {
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
        port = gone.serverPort();
    }
    const Outcome o = check(port);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.printed, "");
    EXPECT_FALSE(o.isUpdated);
    EXPECT_TRUE(o.loading);
}

// The same when the peer accepts the connection but never completes TLS; the
// connection is closed, not left open until the end of the run.
TEST_F(VersionUpdateHttpsTest, PeerThatNeverHandshakesIsDroppedAfterTheTimeout) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    bool clientLeft = false;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection())
            QObject::connect(s, &QTcpSocket::disconnected, [&] { clientLeft = true; });
    });
    const Outcome o = check(silent.serverPort(), trustingTestCa(), 600ms);
    ASSERT_TRUE(o.finished);

    EXPECT_TRUE(test::waitFor([&] { return clientLeft; }));
    EXPECT_EQ(o.printed, "");
    EXPECT_TRUE(o.loading);
}

} // namespace
