/*
 * Runs link previews through a real network fetch against a local HTTP test server, on a clock the
 * tests move by hand. The tests set responses by path and ask through ask(), which runs the event
 * loop until the callback has come. An answer alone does not show where it came from, so the
 * server's request counts tell a cached answer from a fetched one. Between tests the server and
 * the service are rebuilt, while the clock runs on, as only steps of time matter.
 */
#include "stores/linkpreviewservice.h"

#include "httptestserver.h"
#include "stores/networklinkmetadatafetcher.h"
#include "testregistry.h"

#include <QTest>

using namespace std::chrono_literals;

class LinkPreviewServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so the cache and the request
    // counts start empty every time.
    void init()
    {
        m_server = std::make_unique<HttpTestServer>();
        QVERIFY(m_server->listen());
        m_server->setResponse(
            QStringLiteral("/page"), HttpTestResponse::html("<title>A page</title>"));
        // Tests that need a small cache call makeService() again, which replaces this service
        // before it has stored anything.
        makeService(LinkPreviewService::defaultMaximumEntries);
    }

    void cleanup()
    {
        // The service goes first, so that the server outlives the client that talks to it.
        m_service.reset();
        m_server.reset();
    }

    void fetchesOnceThenAnswersFromTheCache()
    {
        const QUrl url = m_server->url(QStringLiteral("/page"));
        const LinkPreview expected {QStringLiteral("A page"), url};
        QCOMPARE(ask(url), std::optional(expected));
        QCOMPARE(m_server->requestCount(QStringLiteral("/page")), 1);

        // cachedPreview() answers within the call and sends no request, so it can look into the
        // cache without changing the count.
        QCOMPARE(m_service->cachedPreview(link(url), true), std::optional(expected));
        QCOMPARE(ask(url), std::optional(expected));
        QCOMPARE(m_server->requestCount(QStringLiteral("/page")), 1);
    }

    // Even a cached answer comes from the event loop, never from within the call.
    void cachedAnswerIsDeliveredLater()
    {
        const QUrl url = m_server->url(QStringLiteral("/page"));
        QVERIFY(ask(url));
        bool delivered = false;
        m_service->preview(
            link(url), true, this, [&](std::optional<LinkPreview>) { delivered = true; });
        // Nothing has run the event loop since the call, so the flag could only be set here by a
        // callback made inside preview().
        QVERIFY(!delivered);
        QTRY_VERIFY(delivered);
    }

    void disabledPreviewsNeitherFetchNorReadTheCache()
    {
        const QUrl cached = m_server->url(QStringLiteral("/page"));
        // Fills the cache with previews on, so that the empty answers below cannot be explained by
        // a link never seen.
        QVERIFY(ask(cached));
        m_server->setResponse(
            QStringLiteral("/other"), HttpTestResponse::html("<title>Other</title>"));
        const QUrl uncached = m_server->url(QStringLiteral("/other"));

        for (const QUrl &url : {cached, uncached}) {
            // The outer optional tells whether the callback ran, the inner one is its answer. With
            // a single optional, "no preview" would look like "not answered yet".
            std::optional<std::optional<LinkPreview>> answer;
            m_service->preview(link(url), false, this,
                [&](std::optional<LinkPreview> preview) { answer = preview; });
            QTRY_VERIFY(answer);
            QCOMPARE(*answer, std::optional<LinkPreview>());
            QCOMPARE(m_service->cachedPreview(link(url), false), std::optional<LinkPreview>());
        }
        // A request sent in spite of the switch gets 100 ms to reach the server before the
        // requests are counted.
        QTest::qWait(100);
        // The one request is the first ask(), which filled the cache.
        QCOMPARE(m_server->totalRequestCount(), 1);
    }

    void clearingTheCacheFetchesAgain()
    {
        const QUrl url = m_server->url(QStringLiteral("/page"));
        QVERIFY(ask(url));
        m_service->clearCache();
        QCOMPARE(m_service->cachedPreview(link(url), true), std::optional<LinkPreview>());
        // The new title makes a stale answer visible: "A page" could only come from the old entry.
        m_server->setResponse(
            QStringLiteral("/page"), HttpTestResponse::html("<title>Renamed</title>"));
        QCOMPARE(ask(url), std::optional(LinkPreview {QStringLiteral("Renamed"), url}));
        QCOMPARE(m_server->requestCount(QStringLiteral("/page")), 2);
    }

    void failuresAreKeptForAnHour_data()
    {
        QTest::addColumn<HttpTestResponse>("failing");
        QTest::addRow("404") << HttpTestResponse {404, {}, "<title>Missing</title>", 0, {}};
        // The 4 s delay must stay longer than the 2 s limit set in makeService(), or the page
        // would arrive and count as a success.
        QTest::addRow("time-out") << HttpTestResponse {200, {}, "<title>Late</title>", 0, 4s};
        QTest::addRow("server error") << HttpTestResponse {500, {}, "<title>Oops</title>", 0, {}};
    }

    // Asks at three moments: at the failure, one second before its lifetime ends, and exactly at
    // its end. The page is mended after the first, so a fetch shows both in the title and in the
    // count.
    void failuresAreKeptForAnHour()
    {
        QFETCH(HttpTestResponse, failing);
        m_server->setResponse(QStringLiteral("/flaky"), failing);
        const QUrl url = m_server->url(QStringLiteral("/flaky"));
        QCOMPARE(ask(url), std::optional<LinkPreview>());
        // A stored failure and an unknown link look the same here. Only the request count below
        // shows that the failure was kept.
        QCOMPARE(m_service->cachedPreview(link(url), true), std::optional<LinkPreview>());
        QCOMPARE(m_server->requestCount(QStringLiteral("/flaky")), 1);

        m_server->setResponse(
            QStringLiteral("/flaky"), HttpTestResponse::html("<title>Back</title>"));
        // With a lifetime of 3600 s the clock now stands 3599 s after the failure, which still
        // answers without a request.
        m_now += LinkPreviewService::failureLifetime - 1s;
        QCOMPARE(ask(url), std::optional<LinkPreview>());
        QCOMPARE(m_server->requestCount(QStringLiteral("/flaky")), 1);

        // The age now equals the lifetime exactly, and that already counts as expired.
        m_now += 1s;
        QCOMPARE(ask(url), std::optional(LinkPreview {QStringLiteral("Back"), url}));
        QCOMPARE(m_server->requestCount(QStringLiteral("/flaky")), 2);
    }

    void clearingTheCacheForgetsFailures()
    {
        // No response is set for this path, and the test relies on such a path giving no preview.
        const QUrl url = m_server->url(QStringLiteral("/missing"));
        QCOMPARE(ask(url), std::optional<LinkPreview>());
        m_service->clearCache();
        QCOMPARE(ask(url), std::optional<LinkPreview>());
        // The clock has not moved, so the second request can only come from clearing the cache.
        QCOMPARE(m_server->requestCount(QStringLiteral("/missing")), 2);
    }

    // Of two fetches at once, a failure after a success leaves the success.
    void aFailureDoesNotReplaceASuccess()
    {
        // The delays fix the order of the endings: this success is due after 300 ms, the 404 asked
        // for later only after 1000 ms. Both must stay below the 2 s limit of makeService().
        m_server->setResponse(QStringLiteral("/page"),
            HttpTestResponse {
                200, {{"Content-Type", "text/html"}}, "<title>Slow</title>", 0, 300ms});
        const QUrl url = m_server->url(QStringLiteral("/page"));
        std::optional<std::optional<LinkPreview>> first;
        m_service->preview(
            link(url), true, this, [&](std::optional<LinkPreview> preview) { first = preview; });
        // The response may be swapped only once the first request has arrived, otherwise the first
        // fetch could get the 404 as well.
        QTRY_COMPARE(m_server->requestCount(QStringLiteral("/page")), 1);
        m_server->setResponse(QStringLiteral("/page"), HttpTestResponse {404, {}, {}, 0, 1000ms});
        std::optional<std::optional<LinkPreview>> second;
        m_service->preview(
            link(url), true, this, [&](std::optional<LinkPreview> preview) { second = preview; });
        QTRY_VERIFY_WITH_TIMEOUT(first && second, 10000);
        QCOMPARE(*first, std::optional(LinkPreview {QStringLiteral("Slow"), url}));
        QCOMPARE(*second, std::optional<LinkPreview>());
        // The failure ended last, yet the entry is still the one from the first fetch.
        QCOMPARE(m_service->cachedPreview(link(url), true), *first);
    }

    // Successes and failures share one bound; the oldest go first.
    void theCacheKeepsTheNewestEntries()
    {
        constexpr qsizetype bound = 4;
        makeService(bound);
        const QUrl oldest = m_server->url(QStringLiteral("/page"));
        QVERIFY(ask(oldest));
        const QUrl second = m_server->url(QStringLiteral("/failed-second"));
        QCOMPARE(ask(second), std::optional<LinkPreview>());
        // Adds missing-0, missing-1 and missing-2. With the page and failed-second that makes five
        // entries for a bound of 4, so the page has to go.
        for (qsizetype i = 0; i < bound - 1; ++i)
            QCOMPARE(ask(m_server->url(QStringLiteral("/missing-%1").arg(i))),
                std::optional<LinkPreview>());
        QVERIFY(!m_service->cachedPreview(link(oldest), true));
        // Fetched again, the page is now the newest entry and pushes out failed-second, the oldest
        // one left.
        QVERIFY(ask(oldest));
        QCOMPARE(m_server->requestCount(QStringLiteral("/page")), 2);
        // The second went to make room for the oldest again; the newer ones are kept.
        QCOMPARE(ask(second), std::optional<LinkPreview>());
        // Storing failed-second again pushed out missing-0, which leaves missing-1, missing-2, the
        // page and failed-second.
        QCOMPARE(m_server->requestCount(QStringLiteral("/failed-second")), 2);
        // The loop ended at i = 2, which is bound - 2, so this is missing-2. A count of 1 shows
        // that it never left the cache.
        const QUrl newest = m_server->url(QStringLiteral("/missing-%1").arg(bound - 2));
        QCOMPARE(ask(newest), std::optional<LinkPreview>());
        QCOMPARE(m_server->requestCount(newest.path()), 1);
    }

    // A failure fetched again once its hour is over is as new as the latest entry: the
    // entry stored longest ago goes first, not the one just fetched.
    void aRefreshedEntryCountsAsTheNewest()
    {
        constexpr qsizetype bound = 3;
        makeService(bound);
        const QUrl refreshed = m_server->url(QStringLiteral("/flaky"));
        QCOMPARE(ask(refreshed), std::optional<LinkPreview>());
        QList<QUrl> later;
        // With these two the cache is full, in the order flaky, b, c.
        for (const QString &path : {QStringLiteral("/b"), QStringLiteral("/c")}) {
            m_server->setResponse(path, HttpTestResponse::html("<title>Kept</title>"));
            later.append(m_server->url(path));
            QVERIFY(ask(later.last()));
        }

        m_server->setResponse(
            QStringLiteral("/flaky"), HttpTestResponse::html("<title>Back</title>"));
        // Only the failure expires by this step. Its new fetch moves it to the end: b, c, flaky.
        m_now += LinkPreviewService::failureLifetime;
        const LinkPreview back {QStringLiteral("Back"), refreshed};
        QCOMPARE(ask(refreshed), std::optional(back));
        // A fourth link goes over the bound of 3 and pushes out b. Had flaky kept its first place,
        // it would have gone instead.
        QCOMPARE(
            ask(m_server->url(QStringLiteral("/over-the-bound"))), std::optional<LinkPreview>());

        QCOMPARE(m_service->cachedPreview(link(refreshed), true), std::optional(back));
        QCOMPARE(ask(refreshed), std::optional(back));
        // One request failed and one came after the expiry; the last ask() was answered from the
        // cache.
        QCOMPARE(m_server->requestCount(QStringLiteral("/flaky")), 2);
        QVERIFY(!m_service->cachedPreview(link(later[0]), true));
        // A success is not bound by failureLifetime: c is still there after the clock has moved
        // that far.
        QVERIFY(m_service->cachedPreview(link(later[1]), true));
    }

    void unreachableHostGivesNoPreview()
    {
        QTcpServer closed;
        // Port 0 lets the system choose a free port. Closing the socket afterwards leaves an
        // address where nothing listens.
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        // The port is read before close(), since a server that is not listening reports port 0.
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
        closed.close();
        QCOMPARE(ask(url), std::optional<LinkPreview>());
        QCOMPARE(m_service->cachedPreview(link(url), true), std::optional<LinkPreview>());
    }

    // A page without a title is still a success, kept like any other.
    void untitledPageIsCached()
    {
        m_server->setResponse(QStringLiteral("/bare"), HttpTestResponse::html("<p>No title here"));
        const QUrl url = m_server->url(QStringLiteral("/bare"));
        // The preview is present and only its title is missing, which differs from the empty
        // optional that stands for a failure.
        const LinkPreview expected {std::nullopt, url};
        QCOMPARE(ask(url), std::optional(expected));
        QCOMPARE(ask(url), std::optional(expected));
        QCOMPARE(m_server->requestCount(QStringLiteral("/bare")), 1);
    }

    // The cache is keyed by the link asked for; the page's final address is reported.
    void redirectedLinkIsKeyedByTheRequest()
    {
        m_server->setResponse(QStringLiteral("/short"), HttpTestResponse::redirect("/page"));
        const QUrl shortUrl = m_server->url(QStringLiteral("/short"));
        const LinkPreview expected {
            QStringLiteral("A page"), m_server->url(QStringLiteral("/page"))};
        QCOMPARE(ask(shortUrl), std::optional(expected));
        QCOMPARE(m_service->cachedPreview(link(shortUrl), true), std::optional(expected));
        // Following the redirect stored nothing under the page's own address, so asking for that
        // would fetch.
        QCOMPARE(m_service->cachedPreview(link(m_server->url(QStringLiteral("/page"))), true),
            std::optional<LinkPreview>());
    }

    // Links are told apart as written, though they lead to the same page.
    void cacheKeepsSpellingsApart()
    {
        m_server->setResponse(QStringLiteral("/~page"), HttpTestResponse::html("<title>T</title>"));
        // Built from text and not through link(), because QUrl decodes %7e to ~ and the two
        // spellings would become one. arg() replaces only the lowest-numbered marker, here %1, so
        // the %7 of the escape stays.
        const auto written = WebLink::fromString(
            QStringLiteral("http://127.0.0.1:%1/%7epage").arg(m_server->port()));
        QVERIFY(written);
        QCOMPARE(ask(*written), std::optional(LinkPreview {QStringLiteral("T"), written->url()}));
        QCOMPARE(m_server->requestCount(QStringLiteral("/~page")), 1);
        QVERIFY(m_service->cachedPreview(*written, true));
        QCOMPARE(m_service->cachedPreview(link(m_server->url(QStringLiteral("/~page"))), true),
            std::optional<LinkPreview>());
    }

    // Covers both ways an answer can come, first from a fetch and then from the cache. The context
    // is destroyed before the event loop has had a chance to deliver.
    void answerForAGoneContextIsDropped()
    {
        const QUrl url = m_server->url(QStringLiteral("/page"));
        bool called = false;
        auto context = std::make_unique<QObject>();
        m_service->preview(
            link(url), true, context.get(), [&](std::optional<LinkPreview>) { called = true; });
        context.reset();
        // The fetch outlives its context: it still runs to its end and fills the cache.
        QTRY_VERIFY(m_service->cachedPreview(link(url), true));

        context = std::make_unique<QObject>();
        m_service->preview(
            link(url), true, context.get(), [&](std::optional<LinkPreview>) { called = true; });
        context.reset();
        // A cached answer would come with the next turns of the event loop, so 50 ms leave room
        // for a callback that should not happen.
        QTest::qWait(50);
        QVERIFY(!called);
    }

    // Two cards asking at once start two fetches; both get the answer.
    void concurrentRequestsAreNotMerged()
    {
        const QUrl url = m_server->url(QStringLiteral("/page"));
        int answers = 0;
        // Both calls are made before the event loop runs, so the second cannot find the first
        // one's result in the cache.
        for (int i = 0; i < 2; ++i) {
            m_service->preview(link(url), true, this,
                [&](std::optional<LinkPreview> preview) { answers += preview.has_value(); });
        }
        QTRY_COMPARE(answers, 2);
        QCOMPARE(m_server->requestCount(QStringLiteral("/page")), 2);
    }

private:
    // Over the network, on the test's clock, keeping at most `bound` entries.
    void makeService(qsizetype bound)
    {
        // Replacing the service also drops its cache. The clock is read through `this` on each
        // call, so a test can move m_now while the service is in use. The 2 s limit has to lie
        // between the 1000 ms of the slow 404 and the 4 s of the time-out row.
        m_service = std::make_unique<LinkPreviewService>(
            std::make_unique<NetworkLinkMetadataFetcher>(
                NetworkLinkMetadataFetcher::Limits {2s, 1024 * 1024, 5, false}),
            [this] { return m_now; }, bound);
    }

    static WebLink link(const QUrl &url)
    {
        // Fully encoded, so that the link's text is a valid address. value() relies on the test
        // passing only links that WebLink accepts.
        return WebLink::fromString(url.toString(QUrl::FullyEncoded)).value();
    }

    std::optional<LinkPreview> ask(const QUrl &url) { return ask(link(url)); }
    std::optional<LinkPreview> ask(const WebLink &link)
    {
        // The outer optional stays empty until the callback has run, so a failure, which is an
        // empty inner one, still ends the wait.
        std::optional<std::optional<LinkPreview>> answer;
        m_service->preview(
            link, true, this, [&](std::optional<LinkPreview> preview) { answer = preview; });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 20000)) {
            // On a time-out the caller gets the same empty result as for a failed fetch; only this
            // warning tells them apart.
            qWarning("no answer for %s", qPrintable(link.string()));
            return std::nullopt;
        }
        return *answer;
    }

    // Starts at the clock's epoch and is never set back. Nothing but the tests moves it, so no
    // test has to wait for a lifetime to pass.
    std::chrono::steady_clock::time_point m_now;
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<LinkPreviewService> m_service;
};

CORVEL_TEST(LinkPreviewServiceTest);
#include "linkpreviewservicetest.moc"
