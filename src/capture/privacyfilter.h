#pragma once

#include "capture/clipboardparser.h"
#include "persistence/appsettings.h"

#include <QSet>
#include <QString>
#include <QStringList>

enum class PrivacyVerdict {
    recordingPaused,
    ignoredApplication,
    passwordManager,
    concealedContent,
    transientContent,
    allowed,
};

// The verdict's name as written above, for the log.
[[nodiscard]] QString rawValue(PrivacyVerdict verdict);

// Decides whether a capture may enter the history. It looks at the source and the
// declared marker types only, never at the content.
class PrivacyFilter final
{
public:
    PrivacyFilter(QStringList passwordManagerBundlePrefixes, QSet<QString> concealedTypes,
        QSet<QString> transientTypes)
        : m_passwordManagerBundlePrefixes(std::move(passwordManagerBundlePrefixes))
        , m_concealedTypes(std::move(concealedTypes))
        , m_transientTypes(std::move(transientTypes))
    { }

    // The lists the application's monitor uses.
    [[nodiscard]] static PrivacyFilter standard();

    [[nodiscard]] PrivacyVerdict evaluate(
        const ParsedClipboard &capture, const AppSettings &settings) const;

    [[nodiscard]] const QStringList &passwordManagerBundlePrefixes() const
    {
        return m_passwordManagerBundlePrefixes;
    }
    [[nodiscard]] const QSet<QString> &concealedTypes() const { return m_concealedTypes; }
    [[nodiscard]] const QSet<QString> &transientTypes() const { return m_transientTypes; }

private:
    QStringList m_passwordManagerBundlePrefixes;
    QSet<QString> m_concealedTypes;
    QSet<QString> m_transientTypes;
};
