/*
 * Runs the registered test classes one after another in one process and joins their results into
 * the exit status. Static Registration objects fill the list before main starts.
 */
#include "testregistry.h"

#if defined(CORVEL_TEST_GUI)
#include <QApplication>
#else
#include <QCoreApplication>
#endif
#include <QStandardPaths>
#include <QTest>

#include <cstring>

namespace TestRegistry {

std::vector<Entry> &entries()
{
    // Created on first use, so a registration in another source file can't come before it.
    static std::vector<Entry> registered;
    return registered;
}

// Usage: <executable> [TestClass] [Qt Test options and functions]
int run(int argc, char **argv)
{
    std::vector<char *> arguments(argv, argv + argc);
    const char *only = nullptr;
    if (argc > 1 && argv[1][0] != '-') {
        for (const Entry &entry : entries()) {
            if (std::strcmp(entry.name, argv[1]) == 0)
                only = entry.name;
        }
        // Qt Test would take the class name for a test function.
        if (only)
            arguments.erase(arguments.begin() + 1);
    }
    int status = 0;
    for (const Entry &entry : entries()) {
        if (only && std::strcmp(entry.name, only) != 0)
            continue;
        std::unique_ptr<QObject> test = entry.make();
        // Combining with OR keeps an earlier class's failure when later ones pass.
        status |= QTest::qExec(test.get(), int(arguments.size()), arguments.data());
    }
    return status;
}

} // namespace TestRegistry

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
#if defined(CORVEL_TEST_GUI)
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return TestRegistry::run(argc, argv);
}
