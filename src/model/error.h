#pragma once

#include <QString>

#include <expected>

// One error type for every fallible operation, so that a notice can always be
// written as "<what failed>：" + description(). The kind lets callers and tests
// tell failures apart; the detail carries what the system or library said.
class Error final
{
public:
    enum class Kind {
        // A stored record cannot be turned back into an item.
        corruptRecord,
        // JSON text that is not of the expected shape.
        invalidJson,
        // A relative path that could leave its root directory.
        invalidRelativePath,
        // A file-system call failed; the detail is the system's message.
        fileSystem,
        // The record store failed; the detail is the database's message.
        database,
        // Another process holds the record store's write lock; trying later may work.
        busy,
        // The file exists but is not a database this version can use.
        incompatibleDatabase,
        // A value could not be written to the settings store.
        settingsStore,
        // A network request failed; the detail names why.
        network,
        // The window system could not be reached or lacks a facility we need.
        windowSystem,
    };

    explicit Error(Kind kind, QString detail = {})
        : m_kind(kind)
        , m_detail(std::move(detail))
    { }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString &detail() const { return m_detail; }

    // The one-line text shown to the user after a full-width colon.
    [[nodiscard]] QString description() const;

    friend bool operator==(const Error &, const Error &) = default;

private:
    Kind m_kind;
    QString m_detail;
};

template<typename T> using Result = std::expected<T, Error>;

// Shorthand for the failing branch: `return fail(Error::Kind::database, query.lastError().text());`
[[nodiscard]] inline std::unexpected<Error> fail(Error::Kind kind, QString detail = {})
{
    return std::unexpected<Error>(std::in_place, kind, std::move(detail));
}
