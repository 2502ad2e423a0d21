#include "platform/freedesktop/themesound.h"

#include "testregistry.h"

#include <QTest>

class ThemeSoundTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The test session has no audio server: the sound must neither fail nor block.
    void themeSoundIsSilentWithoutAnAudioServer()
    {
        ThemeSound sound;
        sound.play();
        sound.play();
        ThemeSound unknown(QByteArrayLiteral("corvel-no-such-sound"));
        unknown.play();
    }
};

CORVEL_TEST(ThemeSoundTest);
#include "themesoundtest.moc"
