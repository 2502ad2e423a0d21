#include "stores/networklinkmetadatafetcher.h"

#include "stores/htmlmetadata.h"
#include "stores/publicaddress.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1StringView("http") || scheme == QLatin1StringView("https"));
}

// A missing type is given the benefit of the doubt; anything else that is not a
// page (a PDF, an image, an archive) has no title to find and is not downloaded.
bool isHtml(const QByteArray &contentType)
{
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    return type.isEmpty() || type == "text/html" || type == "application/xhtml+xml";
}

} // namespace

// One fetch, through its redirects, until it delivers its outcome and deletes itself.
class NetworkLinkMetadataFetcher::Transfer final : public QObject
{
    Q_OBJECT

public:
    Transfer(NetworkLinkMetadataFetcher *fetcher, Completion done)
        : QObject(fetcher)
        , m_fetcher(fetcher)
        , m_done(std::move(done))
    {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this,
            [this] { finish(fail(Error::Kind::network, QStringLiteral("timed out"))); });
    }

    ~Transfer() override { dropReply(); }

    void start(const QUrl &url)
    {
        if (!isWebUrl(url)) {
            finish(fail(Error::Kind::network, QStringLiteral("not an http or https link")));
            return;
        }
        m_deadline.start(m_fetcher->m_limits.timeout);
        request(url);
    }

private:
    // Every hop goes only where its host's addresses are all public. (The network
    // stack resolves the name once more when it connects; a name that changes its
    // answer in between is not caught here.)
    void request(const QUrl &url)
    {
        if (!m_fetcher->m_limits.publicAddressesOnly) {
            send(url);
            return;
        }
        QHostAddress literal;
        if (literal.setAddress(url.host())) {
            sendIfPublic(url, {literal});
            return;
        }
        QHostInfo::lookupHost(url.host(), this, [this, url](const QHostInfo &info) {
            if (m_finished)
                return;
            if (info.error() != QHostInfo::NoError) {
                finish(fail(Error::Kind::network, QStringLiteral("the host cannot be resolved")));
                return;
            }
            sendIfPublic(url, info.addresses());
        });
    }

    void sendIfPublic(const QUrl &url, const QList<QHostAddress> &addresses)
    {
        if (addresses.isEmpty()
            || !std::all_of(addresses.cbegin(), addresses.cend(), &isPublicAddress)) {
            finish(fail(Error::Kind::network, QStringLiteral("the host is not a public address")));
            return;
        }
        send(url);
    }

    void send(const QUrl &url)
    {
        QNetworkRequest request(url);
        // Each hop is checked here: a page must not send us to file: or ftp:.
        request.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Previews are anonymous: no cookies kept from one site for the next fetch.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setHeader(QNetworkRequest::UserAgentHeader,
            QByteArrayLiteral("Mozilla/5.0 (X11; Linux x86_64; compatible; Corvel link preview)"));
        request.setRawHeader("Accept", "text/html,application/xhtml+xml;q=0.9,*/*;q=0.1");
        m_body.clear();
        m_reply = m_fetcher->m_network.get(request);
        // Keeps the download in step with our reading, so the cap bounds what arrives.
        m_reply->setReadBufferSize(64 * 1024);
        connect(m_reply, &QNetworkReply::readyRead, this, &Transfer::onReadyRead);
        connect(m_reply, &QNetworkReply::finished, this, &Transfer::onFinished);
    }

    [[nodiscard]] int status() const
    {
        return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    [[nodiscard]] QByteArray contentType() const { return m_reply->rawHeader("Content-Type"); }

    void onReadyRead()
    {
        const int code = status();
        if (code < 200 || code >= 300) {
            // A redirect's or an error's body says nothing about the page.
            m_reply->readAll();
            return;
        }
        if (!isHtml(contentType())) {
            finish(LinkMetadata {std::nullopt, m_reply->url()});
            return;
        }
        readBody();
        if (m_body.size() >= m_fetcher->m_limits.maximumBodyBytes)
            finishWithPage();
    }

    void onFinished()
    {
        const int code = status();
        if (code >= 300 && code < 400) {
            followRedirect();
            return;
        }
        if (m_reply->error() != QNetworkReply::NoError) {
            finish(fail(Error::Kind::network, m_reply->errorString()));
            return;
        }
        if (code < 200 || code >= 300) {
            finish(fail(Error::Kind::network, QStringLiteral("HTTP status %1").arg(code)));
            return;
        }
        if (!isHtml(contentType())) {
            finish(LinkMetadata {std::nullopt, m_reply->url()});
            return;
        }
        readBody();
        finishWithPage();
    }

    void readBody()
    {
        const qint64 room = m_fetcher->m_limits.maximumBodyBytes - m_body.size();
        if (room > 0)
            m_body += m_reply->read(room);
    }

    void followRedirect()
    {
        const QUrl location
            = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (location.isEmpty()) {
            finish(fail(Error::Kind::network, QStringLiteral("redirect without a location")));
            return;
        }
        const QUrl target = m_reply->url().resolved(location);
        if (!isWebUrl(target)) {
            finish(fail(Error::Kind::network, QStringLiteral("redirect to a non-web address")));
            return;
        }
        if (++m_redirects > m_fetcher->m_limits.maximumRedirects) {
            finish(fail(Error::Kind::network, QStringLiteral("too many redirects")));
            return;
        }
        dropReply();
        request(target);
    }

    void finishWithPage()
    {
        const QString html = HtmlMetadata::decode(m_body, contentType());
        finish(LinkMetadata {HtmlMetadata::title(html), m_reply->url()});
    }

    // Delivered through the event loop, so that no caller sees its completion run
    // inside fetch() or inside a network signal, and dropped if the fetcher goes.
    void finish(Result<LinkMetadata> outcome)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_deadline.stop();
        dropReply();
        QMetaObject::invokeMethod(
            m_fetcher, [done = std::move(m_done), outcome = std::move(outcome)] { done(outcome); },
            Qt::QueuedConnection);
        deleteLater();
    }

    void dropReply()
    {
        if (!m_reply)
            return;
        m_reply->disconnect(this);
        if (m_reply->isRunning())
            m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }

    NetworkLinkMetadataFetcher *m_fetcher;
    Completion m_done;
    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    QByteArray m_body;
    int m_redirects = 0;
    bool m_finished = false;
};

NetworkLinkMetadataFetcher::NetworkLinkMetadataFetcher(QObject *parent)
    : NetworkLinkMetadataFetcher(Limits {}, parent)
{ }

NetworkLinkMetadataFetcher::NetworkLinkMetadataFetcher(Limits limits, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
{ }

NetworkLinkMetadataFetcher::~NetworkLinkMetadataFetcher()
{
    // Before the network manager goes, so that the transfers can still let go of
    // their replies; their completions are dropped.
    const QList<Transfer *> transfers = findChildren<Transfer *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(transfers);
}

void NetworkLinkMetadataFetcher::fetch(const QUrl &url, Completion done)
{
    auto *transfer = new Transfer(this, std::move(done));
    transfer->start(url);
}

#include "networklinkmetadatafetcher.moc"
