#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// Every test class of a folder registers itself here, so that one executable per
// folder runs them all, or only the class named on its command line.
namespace TestRegistry {

using Factory = std::function<std::unique_ptr<QObject>()>;

struct Entry
{
    const char *name;
    Factory make;
};

std::vector<Entry> &entries();

struct Registration
{
    Registration(const char *name, Factory make) { entries().push_back({name, std::move(make)}); }
};

int run(int argc, char **argv);

} // namespace TestRegistry

#define CORVEL_TEST(Class)                                                                         \
    static const TestRegistry::Registration corvelRegistration_##Class(                            \
        #Class, [] { return std::make_unique<Class>(); })
