#include <QTextStream>

int main()
{
    QTextStream(stderr) << "Corvel cannot run yet: the application shell is still being built.\n";
    return 1;
}
