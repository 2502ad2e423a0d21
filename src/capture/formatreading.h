#pragma once

#include "capture/clipboardformats.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <optional>

// Which format of one owner's content to ask for next, and what became of each: the
// order and fallbacks of ClipboardFormats::Wanted, whichever window system carries
// the transfers. The reader asks for one format at a time and reports how it ended.
class FormatReading final
{
public:
    struct Request
    {
        QByteArray name;
        // How long the owner may take to begin its answer.
        std::chrono::milliseconds timeout;
        qint64 maximumBytes = 0;

        friend bool operator==(const Request &, const Request &) = default;
    };
    enum class Refusal {
        // The owner said no: the next form of the same content is asked for.
        refused,
        // The owner did not answer in time: the next form, where there is one, else
        // nothing more.
        notInTime,
        // Larger than recorded, or too long in coming: no form of it is read.
        tooLarge,
        tooSlow,
    };

    // offered: the formats the owner listed, in its order. usualTimeout: for formats
    // whose Wanted names none.
    FormatReading(QList<ClipboardFormats::Wanted> wanted, QList<QByteArray> offered,
        std::chrono::milliseconds usualTimeout);

    // The next format to ask for; nothing once the reading is complete.
    [[nodiscard]] std::optional<Request> next() const;
    // The format asked for last arrived whole.
    void received(QByteArray data);
    // The format asked for last did not arrive; logged, as the owner misbehaved.
    void refuse(Refusal refusal);

    [[nodiscard]] const ClipboardContent &content() const { return m_content; }

private:
    // The alternatives of the current group that the owner offers.
    [[nodiscard]] QList<QByteArray> offeredAlternatives() const;
    void nextGroup();
    void skipUnoffered();

    QList<ClipboardFormats::Wanted> m_wanted;
    std::chrono::milliseconds m_usualTimeout;
    ClipboardContent m_content;
    qsizetype m_group = 0;
    qsizetype m_alternative = 0;
    bool m_stopped = false;
};
