/*
 * Walks the wanted groups in order, holding its place as a group index and an index into that
 * group's offered alternatives. The reader calls next(), makes the transfer and ends it with
 * received() or refuse(), which record the outcome and move the place. next() itself changes
 * nothing, so it repeats the same request until an outcome is reported.
 */
#include "capture/formatreading.h"

#include "capture/capturelog.h"

FormatReading::FormatReading(QList<ClipboardFormats::Wanted> wanted, QList<QByteArray> offered,
    std::chrono::milliseconds usualTimeout)
    : m_wanted(std::move(wanted))
    , m_usualTimeout(usualTimeout)
{
    m_content.offeredTargets = std::move(offered);
    skipUnoffered();
}

QList<QByteArray> FormatReading::offeredAlternatives() const
{
    QList<QByteArray> offered;
    if (m_group >= m_wanted.size())
        return offered;
    const ClipboardFormats::Wanted &wanted = m_wanted[m_group];
    if (!ClipboardFormats::isStillWanted(wanted, m_content))
        return offered;
    // The wanted order wins over the owner's: with A, B, C wanted and C, A offered, the result is
    // A, C.
    for (const QByteArray &name : wanted.alternatives) {
        if (m_content.offeredTargets.contains(name))
            offered.append(name);
    }
    return offered;
}

void FormatReading::skipUnoffered()
{
    // Keeps the rule that next() indexes by: either m_group is past the end or m_alternative is a
    // valid index. A group with nothing to ask for has size 0, so index 0 already moves on.
    while (m_group < m_wanted.size() && m_alternative >= offeredAlternatives().size()) {
        ++m_group;
        m_alternative = 0;
    }
}

void FormatReading::nextGroup()
{
    ++m_group;
    m_alternative = 0;
    skipUnoffered();
}

std::optional<FormatReading::Request> FormatReading::next() const
{
    if (m_stopped || m_group >= m_wanted.size())
        return std::nullopt;
    const ClipboardFormats::Wanted &wanted = m_wanted[m_group];
    return Request {offeredAlternatives()[m_alternative],
        wanted.firstReplyTimeout.value_or(m_usualTimeout), wanted.maximumBytes};
}

void FormatReading::received(QByteArray data)
{
    const std::optional<Request> asked = next();
    if (!asked)
        return;
    // Stored before moving on, since later groups are judged against m_content.
    m_content.formats.insert(asked->name, std::move(data));
    nextGroup();
}

void FormatReading::refuse(Refusal refusal)
{
    const std::optional<Request> asked = next();
    if (!asked)
        return;
    const QByteArray &name = asked->name;
    m_content.unreadTargets.insert(name);
    switch (refusal) {
    case Refusal::refused:
        ++m_alternative;
        skipUnoffered();
        break;
    case Refusal::tooLarge:
        qCWarning(corvelCapture,
            "The clipboard owner offers %s beyond the size Corvel records; it is not read",
            name.constData());
        nextGroup();
        break;
    case Refusal::tooSlow:
        qCWarning(corvelCapture, "The clipboard owner took too long to deliver %s; it is not read",
            name.constData());
        nextGroup();
        break;
    case Refusal::notInTime: {
        // With two forms on offer, index 0 gives 1 < 2 and falls back; index 1 gives 2 < 2 and
        // ends the reading, later groups included.
        const bool fallback = m_alternative + 1 < offeredAlternatives().size();
        qCWarning(corvelCapture, "The clipboard owner did not deliver %s in time%s",
            name.constData(), fallback ? "; asking for the next format" : "");
        // An owner that could not deliver one form may still deliver another; one that
        // stalls on the last is not asked for more, and what arrived whole is kept.
        if (fallback)
            ++m_alternative;
        else
            m_stopped = true;
        break;
    }
    }
}
