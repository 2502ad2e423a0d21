/*
 * Matches the user's languages against the .qm resources and loads the match; listing and loading
 * share one folder, prefix and suffix, so a listed name can go to install() unchanged.
 */
#include "app/interfacelanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>

#include <memory>

namespace {

const QString resourceFolder = QStringLiteral(":/i18n");
const QString filePrefix = QStringLiteral("corvel_");
const QString fileSuffix = QStringLiteral(".qm");

} // namespace

namespace InterfaceLanguage {

std::optional<QString> chooseTranslation(
    const QStringList &uiLanguages, const QStringList &translations)
{
    for (const QString &uiLanguage : uiLanguages) {
        // "zh-Hans-CN" names the same translation as "zh_Hans_CN".
        const QString name = QString(uiLanguage).replace(QLatin1Char('-'), QLatin1Char('_'));
        // Ends the search, even if a later language has a translation.
        if (name.compare(QLatin1String("C"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("POSIX"), Qt::CaseInsensitive) == 0)
            return std::nullopt;
        const QString language = name.section(QLatin1Char('_'), 0, 0).toLower();
        // The country's own translation first ("pt_BR"), then the language's ("pt").
        for (const QString &wanted : {name, language}) {
            for (const QString &translation : translations) {
                if (translation.compare(wanted, Qt::CaseInsensitive) == 0)
                    return translation;
            }
        }
        // Checked after the translations, so a built-in "zh_TW" would still win over the source
        // texts for "zh-TW".
        if (language == QLatin1String("zh"))
            return std::nullopt;
    }
    // Returned without looking in translations, so install() can still fail on it; an empty
    // uiLanguages also ends here.
    return QStringLiteral("en");
}

QStringList builtInTranslations()
{
    QStringList names;
    const QStringList files
        = QDir(resourceFolder).entryList({filePrefix + u'*' + fileSuffix}, QDir::Files, QDir::Name);
    // "corvel_en.qm" has 12 characters: less 7 of prefix and 3 of suffix, "en" remains.
    for (const QString &file : files)
        names.append(
            file.mid(filePrefix.size(), file.size() - filePrefix.size() - fileSuffix.size()));
    return names;
}

QTranslator *install(const QString &translation, QCoreApplication &application)
{
    // Owned here until installed, so a failure deletes it at once; after release() the
    // application, its parent, does.
    auto translator = std::make_unique<QTranslator>(&application);
    if (!translator->load(filePrefix + translation + fileSuffix, resourceFolder)
        || !QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator.release();
}

} // namespace InterfaceLanguage
