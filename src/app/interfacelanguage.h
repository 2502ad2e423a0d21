#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QCoreApplication;
class QTranslator;

// The interface speaks Chinese in its source texts; every other language is a
// translation built into the executable.
namespace InterfaceLanguage {

// The translation for the user's languages, most wanted first (as
// QLocale::uiLanguages() lists them), or nothing for the source texts. The first
// language that Corvel speaks wins: Chinese and the C locale by the source texts,
// others by a translation of that language. When none of them is spoken, English.
[[nodiscard]] std::optional<QString> chooseTranslation(
    const QStringList &uiLanguages, const QStringList &translations);

// The translations built into the executable, by their names ("en").
[[nodiscard]] QStringList builtInTranslations();

// Loads the built-in translation and puts it before every other. The translator
// belongs to the application; null when there is no such translation.
QTranslator *install(const QString &translation, QCoreApplication &application);

} // namespace InterfaceLanguage
