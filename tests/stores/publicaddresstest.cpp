/*
 * Checks isPublicAddress() against a table of IPv4 and IPv6 addresses. Qt Test runs addresses()
 * once for each row that addresses_data() adds, so a failure is reported under the row's name.
 */
#include "stores/publicaddress.h"

#include "testregistry.h"

#include <QTest>

class PublicAddressTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPublic");
        QTest::addRow("public IPv4") << QStringLiteral("93.184.216.34") << true;
        QTest::addRow("public IPv6") << QStringLiteral("2606:2800:220:1::1") << true;
        QTest::addRow("next to 10/8") << QStringLiteral("11.0.0.1") << true;
        QTest::addRow("next to 172.16/12") << QStringLiteral("172.32.0.1") << true;
        QTest::addRow("loopback") << QStringLiteral("127.0.0.1") << false;
        QTest::addRow("loopback, far end") << QStringLiteral("127.255.255.254") << false;
        QTest::addRow("10/8") << QStringLiteral("10.1.2.3") << false;
        QTest::addRow("172.16/12") << QStringLiteral("172.31.255.1") << false;
        QTest::addRow("192.168/16") << QStringLiteral("192.168.1.1") << false;
        QTest::addRow("link-local IPv4") << QStringLiteral("169.254.169.254") << false;
        QTest::addRow("carrier-grade NAT") << QStringLiteral("100.64.0.1") << false;
        QTest::addRow("unspecified IPv4") << QStringLiteral("0.0.0.0") << false;
        QTest::addRow("broadcast") << QStringLiteral("255.255.255.255") << false;
        QTest::addRow("multicast IPv4") << QStringLiteral("224.0.0.1") << false;
        QTest::addRow("loopback IPv6") << QStringLiteral("::1") << false;
        QTest::addRow("unspecified IPv6") << QStringLiteral("::") << false;
        QTest::addRow("link-local IPv6") << QStringLiteral("fe80::1") << false;
        QTest::addRow("unique-local fc") << QStringLiteral("fc00::1") << false;
        QTest::addRow("unique-local fd") << QStringLiteral("fd12:3456::1") << false;
        // An IPv4-mapped address is judged by the IPv4 address it carries, so this row is private
        // and the next one public.
        QTest::addRow("private IPv4 in IPv6") << QStringLiteral("::ffff:192.168.0.1") << false;
        QTest::addRow("public IPv4 in IPv6") << QStringLiteral("::ffff:93.184.216.34") << true;
    }

    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, isPublic);
        const QHostAddress parsed(address);
        // Text that does not parse gives a null address; this stops a mistyped row from passing as
        // "not public".
        QVERIFY(!parsed.isNull());
        QCOMPARE(isPublicAddress(parsed), isPublic);
    }
};

CORVEL_TEST(PublicAddressTest);
#include "publicaddresstest.moc"
