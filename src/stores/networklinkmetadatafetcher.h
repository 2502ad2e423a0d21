#pragma once

#include "stores/linkmetadatafetcher.h"

#include <QNetworkAccessManager>
#include <QObject>

#include <chrono>

// Fetches a page over HTTP(S) and reads its title. Only http and https links to public
// addresses are fetched, redirects are followed only to such links, a whole fetch is
// bounded in time and only the first part of a page is read.
class NetworkLinkMetadataFetcher final : public QObject, public LinkMetadataFetching
{
    Q_OBJECT

public:
    struct Limits
    {
        // For the whole fetch, redirects included.
        std::chrono::milliseconds timeout = std::chrono::seconds(10);
        // Bytes of the page read; a title further down is not seen.
        qint64 maximumBodyBytes = 1024 * 1024;
        int maximumRedirects = 5;
        // Refuses, before any request, a host that resolves to a loopback, private,
        // link-local or unique-local address, at every redirect too.
        bool publicAddressesOnly = true;
    };

    explicit NetworkLinkMetadataFetcher(QObject *parent = nullptr);
    explicit NetworkLinkMetadataFetcher(Limits limits, QObject *parent = nullptr);
    ~NetworkLinkMetadataFetcher() override;

    void fetch(const QUrl &url, Completion done) override;

private:
    class Transfer;

    Limits m_limits;
    QNetworkAccessManager m_network;
};
