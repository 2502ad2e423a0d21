/*
 * Checks that two clipboard items are equal exactly when their ids are, whatever else differs.
 */
#include "model/clipboarditem.h"

#include "testregistry.h"

#include <QTest>

using namespace Qt::StringLiterals;

class ClipboardItemTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void equalityFollowsTheId()
    {
        const QDateTime captured = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
        const ClipboardItem item {QUuid::createUuid(), ClipboardPayload::text(u"abc"_s),
            u"913e2cec540f72fbae8c1ce3c2e393214917f26b602bd937e7b0d1afa11fce12"_s,
            ClipboardSource::unknown(), captured, captured};

        // Changes payload, fingerprint, source and last use but keeps the id, so comparing any of
        // these as well would fail the test.
        ClipboardItem updated = item;
        updated.payload
            = ClipboardPayload::url(WebLink::fromString(u"https://example.com/"_s).value());
        updated.fingerprint = QString(64, QLatin1Char('0'));
        updated.source = {u"org.gnome.Nautilus"_s, u"文件"_s};
        updated.lastUsedAt = captured.addSecs(60);
        QVERIFY(updated == item);

        // The reverse case: only the id differs.
        ClipboardItem twin = item;
        twin.id = QUuid::createUuid();
        QVERIFY(twin != item);
    }
};
CORVEL_TEST(ClipboardItemTest);
#include "clipboarditemtest.moc"
