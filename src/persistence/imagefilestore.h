#pragma once

#include "model/error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// Image bytes of the history live in files, one per image item, all in
// <root>/Images/ and named by a fresh upper-case UUID; records keep the path
// relative to the root ("Images/<UUID>.png"). Readers join the root and the
// relative path themselves, through filePath() or url() so that a damaged record
// cannot point them outside the root.
class ImageFileStore final
{
public:
    // Nothing is checked or created on disk until the first write.
    explicit ImageFileStore(const QString &rootDirectory);

    [[nodiscard]] const QString &rootDirectory() const { return m_rootDirectory; }

    // Writes the bytes atomically under a new name with the given extension (no
    // dot) and returns the new file's relative path. The file is 0600; the folders
    // it creates are 0700.
    [[nodiscard]] Result<QString> write(
        const QByteArray &bytes, const QString &fileExtension) const;

    // The absolute path a relative path names, refused (invalidRelativePath) when
    // the path is absolute, has a ".." piece or does not lie strictly below the root.
    [[nodiscard]] Result<QString> filePath(const QString &relativePath) const;
    [[nodiscard]] Result<QUrl> url(const QString &relativePath) const;

    // A file that is already gone is not an error.
    [[nodiscard]] Result<void> removeFile(const QString &relativePath) const;

    friend bool operator==(const ImageFileStore &, const ImageFileStore &) = default;

private:
    QString m_rootDirectory;
};
