/*
 * Tests NetworkLinkMetadataFetcher against a local HTTP server: which titles it reads, where it
 * stops reading, which redirects and addresses it refuses, and when it calls back. Most tests set
 * a response for a path, run fetchAndWait(), and check both the outcome and the server's request
 * count, since a refusal must also leave the server untouched. The server is new for each test,
 * while each fetcher is a local of its test. onLoopback() relaxes the address rule that would
 * block the server, and only the test of that rule uses a default fetcher.
 */
#include "stores/networklinkmetadatafetcher.h"

#include "httptestserver.h"
#include "testregistry.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

using namespace std::chrono_literals;

namespace {

// Fetches url and waits for the outcome; absent when none came in time.
std::optional<Result<LinkMetadata>> fetchAndWait(LinkMetadataFetching &fetcher, const QUrl &url)
{
    // Two layers: the optional is empty until the callback runs, and the Result inside is either
    // metadata or an error. Callers therefore check outcome first and has_value() on it second.
    std::optional<Result<LinkMetadata>> outcome;
    fetcher.fetch(url, [&](Result<LinkMetadata> result) { outcome = std::move(result); });
    // Runs the event loop, without which no completion could arrive, for up to 20 s.
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 20000))
        return std::nullopt;
    return outcome;
}

// The test server listens on loopback, which real fetches refuse.
NetworkLinkMetadataFetcher::Limits onLoopback()
{
    // The other limits keep their defaults, so tests that use this also pin the default size cap
    // and redirect limit.
    NetworkLinkMetadataFetcher::Limits limits;
    limits.publicAddressesOnly = false;
    return limits;
}

} // namespace

class NetworkLinkMetadataFetcherTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<HttpTestServer>();
        QVERIFY(m_server->listen());
    }

    // The fetchers are locals of the test slots, so they are already gone when the server is taken
    // down.
    void cleanup() { m_server.reset(); }

    void pages_data()
    {
        QTest::addColumn<HttpTestResponse>("response");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addRow("title") << HttpTestResponse::html("<html><head><title>Hello page</title>")
                               << std::optional(QStringLiteral("Hello page"));
        QTest::addRow("og:title") << HttpTestResponse::html(
            "<title>Plain</title><meta content=\"Graph &amp; title\" property=\"og:title\">")
                                  << std::optional(QStringLiteral("Graph & title"));
        QTest::addRow("no title") << HttpTestResponse::html("<html><body>Nothing</body></html>")
                                  << std::optional<QString>();
        // The four body bytes are two GBK characters, and nothing in the body names the charset,
        // so the header must have been passed on to the decoding.
        QTest::addRow("charset of the header") << HttpTestResponse {200,
            {{"Content-Type", "text/html; charset=GBK"}}, "<title>\xc4\xe3\xba\xc3</title>", 0, {}}
                                               << std::optional(QStringLiteral("你好"));
        // Here the header names no charset, so the meta element decides: byte E9 is é in
        // windows-1252.
        QTest::addRow("charset of a meta element")
            << HttpTestResponse {200, {{"Content-Type", "text/html"}},
                   "<meta charset=\"windows-1252\"><title>Caf\xe9</title>", 0, {}}
            << std::optional(QStringLiteral("Café"));
        // A missing Content-Type is read as a page, unlike a type that names something else.
        QTest::addRow("no content type") << HttpTestResponse {200, {}, "<title>Untyped</title>", 0,
            {}} << std::optional(QStringLiteral("Untyped"));
        // The body holds a title on purpose. Another content type is still a success, only one
        // without a title.
        QTest::addRow("not a page") << HttpTestResponse {200, {{"Content-Type", "application/pdf"}},
            "<title>x</title>", 0, {}}
                                    << std::optional<QString>();
        // 1,048,576 spaces fill the cap exactly, so the title begins just past it. Being cut off
        // is no failure; the title is simply absent.
        QTest::addRow("title past the first MiB")
            << HttpTestResponse::html(QByteArray(1024 * 1024, ' ') + "<title>Late</title>")
            << std::optional<QString>();
    }

    void pages()
    {
        QFETCH(HttpTestResponse, response);
        QFETCH(std::optional<QString>, title);
        m_server->setResponse(QStringLiteral("/page"), response);
        NetworkLinkMetadataFetcher fetcher(onLoopback());
        const auto outcome = fetchAndWait(fetcher, m_server->url(QStringLiteral("/page")));
        QVERIFY(outcome);
        // The message asks has_value() again because it may be evaluated even when the check
        // passes, and error() has a meaning only for a failure.
        QVERIFY2(outcome->has_value(),
            qPrintable(outcome->has_value() ? QString() : outcome->error().description()));
        QCOMPARE((*outcome)->title, title);
        // Without a redirect the reported address is the one asked for; redirects() covers the
        // other case.
        QCOMPARE((*outcome)->originalURL, std::optional(m_server->url(QStringLiteral("/page"))));
        QCOMPARE(m_server->requestCount(QStringLiteral("/page")), 1);
    }

    // The reading stops at the cap: the rest of a huge page is never transferred.
    void hugePageIsCutAtTheCap()
    {
        // 256 MiB, far more than the cap, so that a fetcher reading to the end stands out clearly
        // in the count of bytes sent.
        constexpr qint64 size = 256 * 1024 * 1024;
        m_server->setResponse(QStringLiteral("/huge"),
            HttpTestResponse {
                200, {{"Content-Type", "text/html"}}, "<title>Huge</title>", size, {}});
        NetworkLinkMetadataFetcher fetcher(onLoopback());
        const auto outcome = fetchAndWait(fetcher, m_server->url(QStringLiteral("/huge")));
        QVERIFY(outcome && outcome->has_value());
        QCOMPARE((*outcome)->title, std::optional(QStringLiteral("Huge")));
        // Leaves time for a transfer that was not stopped to go on and show in the count.
        QTest::qWait(200);
        // The bound is 64 MiB rather than the 1 MiB cap, since the server may have sent data that
        // sits in socket buffers and was never read.
        QVERIFY2(m_server->bytesSent(QStringLiteral("/huge")) < size / 4,
            qPrintable(QString::number(m_server->bytesSent(QStringLiteral("/huge")))));
    }

    void redirects_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("succeeds");
        QTest::addRow("one") << 1 << true;
        // Five and six stand on either side of the limit: the fifth hop is still followed, the
        // sixth is not.
        QTest::addRow("five") << 5 << true;
        QTest::addRow("six") << 6 << false;
    }

    // A chain of redirects, relative and absolute, ends at the page whose address is
    // reported; more than five hops is a failure.
    void redirects()
    {
        QFETCH(int, hops);
        QFETCH(bool, succeeds);
        // With hops at 2, /hop0 redirects to the relative /hop1 with status 302, /hop1 to the
        // absolute address of /hop2 with 301, and /hop2 is the page. Even hops are relative and
        // odd ones absolute, so longer chains mix both.
        for (int hop = 0; hop < hops; ++hop) {
            const QString next = QStringLiteral("/hop%1").arg(hop + 1);
            const QByteArray location
                = hop % 2 == 0 ? next.toUtf8() : m_server->url(next).toEncoded();
            m_server->setResponse(QStringLiteral("/hop%1").arg(hop),
                HttpTestResponse::redirect(location, hop % 2 == 0 ? 302 : 301));
        }
        const QString last = QStringLiteral("/hop%1").arg(hops);
        m_server->setResponse(last, HttpTestResponse::html("<title>Arrived</title>"));
        NetworkLinkMetadataFetcher fetcher(onLoopback());
        const auto outcome = fetchAndWait(fetcher, m_server->url(QStringLiteral("/hop0")));
        QVERIFY(outcome);
        QCOMPARE(outcome->has_value(), succeeds);
        if (succeeds) {
            QCOMPARE((*outcome)->title, std::optional(QStringLiteral("Arrived")));
            QCOMPARE((*outcome)->originalURL, std::optional(m_server->url(last)));
        } else {
            // The chain breaks before its end: the page after the sixth hop is never asked for.
            QCOMPARE(m_server->requestCount(last), 0);
        }
    }

    void redirectToANonWebAddressIsRefused_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addRow("file") << QByteArray("file:///etc/passwd");
        QTest::addRow("ftp") << QByteArray("ftp://127.0.0.1/secret");
        // This address carries a titled page in itself, so following it could even look like a
        // success.
        QTest::addRow("data") << QByteArray("data:text/html,<title>x</title>");
    }

    void redirectToANonWebAddressIsRefused()
    {
        QFETCH(QByteArray, location);
        m_server->setResponse(QStringLiteral("/away"), HttpTestResponse::redirect(location));
        NetworkLinkMetadataFetcher fetcher(onLoopback());
        const auto outcome = fetchAndWait(fetcher, m_server->url(QStringLiteral("/away")));
        QVERIFY(outcome);
        QVERIFY(!outcome->has_value());
        // A refused redirect is reported as a network error, the same kind as a host that is not
        // public.
        QCOMPARE(outcome->error().kind(), Error::Kind::network);
    }

    void nonWebLinksAreNotRequested_data()
    {
        QTest::addColumn<QString>("link");
        // %1 stands for the server's port, filled in by the test, so that a request made in spite
        // of the scheme would go to a port that is listening.
        QTest::addRow("ftp") << QStringLiteral("ftp://127.0.0.1:%1/page");
        QTest::addRow("file") << QStringLiteral("file:///etc/hostname");
        QTest::addRow("mailto") << QStringLiteral("mailto:someone@example.org");
        // The scheme alone is not enough: an http address without a host is refused as well.
        QTest::addRow("no host") << QStringLiteral("http:///page");
    }

    void nonWebLinksAreNotRequested()
    {
        QFETCH(QString, link);
        NetworkLinkMetadataFetcher fetcher(onLoopback());
        // replace() rather than arg(), which warns about a missing marker in the rows that have no
        // %1. It changes the string in place, hence the copy.
        const auto outcome = fetchAndWait(fetcher,
            QUrl(QString(link).replace(QStringLiteral("%1"), QString::number(m_server->port()))));
        QVERIFY(outcome);
        QVERIFY(!outcome->has_value());
        QCOMPARE(m_server->totalRequestCount(), 0);
    }

    void failures_data()
    {
        QTest::addColumn<HttpTestResponse>("response");
        // The status decides: a titled body does not turn a 404 into a success.
        QTest::addRow("404 with a titled body") << HttpTestResponse {
            404, {{"Content-Type", "text/html"}}, "<title>Not found</title>", 0, {}};
        QTest::addRow("500") << HttpTestResponse {500, {}, {}, 0, {}};
        // A redirect status with nowhere to go must end as a failure and not as an empty page.
        QTest::addRow("redirect without a location") << HttpTestResponse {302, {}, {}, 0, {}};
        QTest::addRow("slower than the time-out") << HttpTestResponse {
            200, {{"Content-Type", "text/html"}}, "<title>Late</title>", 0, 5s};
    }

    void failures()
    {
        QFETCH(HttpTestResponse, response);
        m_server->setResponse(QStringLiteral("/fails"), response);
        // The 500 ms time-out keeps the slow row short, as its response is held back for 5 s. The
        // other values are 1 MiB, five redirects, and loopback allowed.
        NetworkLinkMetadataFetcher fetcher(
            NetworkLinkMetadataFetcher::Limits {500ms, 1024 * 1024, 5, false});
        const auto outcome = fetchAndWait(fetcher, m_server->url(QStringLiteral("/fails")));
        QVERIFY(outcome);
        QVERIFY(!outcome->has_value());
        // Exactly one request: a failure, even a 500 or a time-out, is not tried again.
        QCOMPARE(m_server->requestCount(QStringLiteral("/fails")), 1);
    }

    void connectionRefused()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        // Read before close(), as a closed server reports port 0. The port was free a moment ago,
        // so the connection should be refused.
        const quint16 port = closed.serverPort();
        closed.close();
        NetworkLinkMetadataFetcher fetcher(onLoopback());
        const auto outcome
            = fetchAndWait(fetcher, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        QVERIFY(outcome);
        QVERIFY(!outcome->has_value());
    }

    // Outcomes, failures included, arrive later from the event loop on the main thread.
    void completionIsDeliveredLaterOnTheMainThread_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addRow("page") << QStringLiteral("/page");
        // Refused without any network traffic, which is where a completion from within fetch()
        // would be most tempting.
        QTest::addRow("refused scheme") << QStringLiteral("ftp://127.0.0.1/");
    }

    void completionIsDeliveredLaterOnTheMainThread()
    {
        QFETCH(QString, link);
        m_server->setResponse(QStringLiteral("/page"), HttpTestResponse::html("<title>T</title>"));
        // A link starting with a slash is a path on the test server, whose port is known only at
        // run time; the other row is a full address.
        const QUrl url = link.startsWith(QLatin1Char('/')) ? m_server->url(link) : QUrl(link);
        NetworkLinkMetadataFetcher fetcher(onLoopback());
        QThread *thread = nullptr;
        fetcher.fetch(url, [&](Result<LinkMetadata>) { thread = QThread::currentThread(); });
        // No event loop has run since fetch(), so a thread set by now would mean the completion
        // was called from inside it.
        QVERIFY(!thread);
        QTRY_VERIFY(thread);
        QCOMPARE(thread, QCoreApplication::instance()->thread());
    }

    // A fetcher that goes away with a fetch under way drops its completion.
    void destroyedFetcherCallsNothing()
    {
        m_server->setResponse(
            QStringLiteral("/slow"), HttpTestResponse {200, {}, "<title>Slow</title>", 0, 300ms});
        bool called = false;
        {
            NetworkLinkMetadataFetcher fetcher(onLoopback());
            fetcher.fetch(m_server->url(QStringLiteral("/slow")),
                [&](Result<LinkMetadata>) { called = true; });
            // Waits until the request has reached the server, so the fetch is truly under way when
            // the scope ends and destroys the fetcher. The 300 ms delay keeps the response back
            // until then.
            QTRY_COMPARE(m_server->requestCount(QStringLiteral("/slow")), 1);
        }
        // Twice the response's delay, so a completion that was still to come would have come.
        QTest::qWait(600);
        QVERIFY(!called);
    }

    // A copied intranet link is shown without its page ever being asked for.
    void nonPublicHostsAreNeverRequested_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addRow("loopback address") << QStringLiteral("127.0.0.1");
        QTest::addRow("name of loopback") << QStringLiteral("localhost");
        // Loopback written as an IPv4-mapped IPv6 address. The brackets are needed for an IPv6
        // host in a URL.
        QTest::addRow("IPv4 in IPv6") << QStringLiteral("[::ffff:127.0.0.1]");
    }

    void nonPublicHostsAreNeverRequested()
    {
        QFETCH(QString, host);
        m_server->setResponse(
            QStringLiteral("/page"), HttpTestResponse::html("<title>Inside</title>"));
        // Built with default limits and not onLoopback(), because the default refusal of addresses
        // that are not public is what is tested. The page exists on the server, so only that
        // refusal can keep it from being fetched.
        NetworkLinkMetadataFetcher fetcher;
        const QUrl url(QStringLiteral("http://%1:%2/page").arg(host).arg(m_server->port()));
        const auto outcome = fetchAndWait(fetcher, url);
        QVERIFY(outcome);
        QVERIFY(!outcome->has_value());
        QCOMPARE(outcome->error().kind(), Error::Kind::network);
        // The failure alone does not prove that nothing was sent, so a late request gets time to
        // be counted.
        QTest::qWait(100);
        QCOMPARE(m_server->totalRequestCount(), 0);
    }

private:
    std::unique_ptr<HttpTestServer> m_server;
};

CORVEL_TEST(NetworkLinkMetadataFetcherTest);
#include "networklinkmetadatafetchertest.moc"
