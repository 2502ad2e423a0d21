#pragma once

#include "paste/pastecoordinator.h"

#include <QTest>

// Failed comparisons of paste results print their case and reason.
namespace QTest {
template<> inline char *toString(const PasteResult &result)
{
    return qstrdup(qPrintable(result.toString()));
}
} // namespace QTest
