#pragma once

#include "model/error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// Image bytes of the history live in files, one per image item, all in
// <root>/Images/ and named by a fresh upper-case UUID; records keep the path
// relative to the root ("Images/<UUID>.png"). Every path goes through filePath(),
// so that a damaged or planted record cannot name any other file, and the files are
// read, written and removed only in an Images/ that is no symbolic link.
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
    // the path is absolute, has a ".." piece or does not name a file directly in
    // <root>/Images/.
    [[nodiscard]] Result<QString> filePath(const QString &relativePath) const;
    [[nodiscard]] Result<QUrl> url(const QString &relativePath) const;

    // The file's bytes, never through a symbolic link (neither Images/ nor the file
    // may be one).
    [[nodiscard]] Result<QByteArray> read(const QString &relativePath) const;

    // A file that is already gone is not an error; a symbolic link is refused, and
    // so is anything when Images/ is a link.
    [[nodiscard]] Result<void> removeFile(const QString &relativePath) const;

    friend bool operator==(const ImageFileStore &, const ImageFileStore &) = default;

private:
    [[nodiscard]] QString imagesDirectory() const;
    [[nodiscard]] Result<void> checkImagesDirectory() const;

    QString m_rootDirectory;
};
