#include "model/clipboardpayload.h"

#include "testregistry.h"

#include <QTest>

class ClipboardPayloadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void kindLabel()
    {
        QCOMPARE(ClipboardPayload::text(QStringLiteral("a")).kindLabel(), QStringLiteral("文本"));
    }
};
CORVEL_TEST(ClipboardPayloadTest);
#include "clipboardpayloadtest.moc"
