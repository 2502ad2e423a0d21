#pragma once

#include <QString>
#include <QUuid>

// A named collection of history items, as the stores and views see it. Unlike an
// item, a pinboard is equal to another only when its name and position match too.
struct Pinboard
{
    QUuid id;
    QString name;
    qint64 order = 0;

    friend bool operator==(const Pinboard &, const Pinboard &) = default;
};
