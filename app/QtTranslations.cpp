/*
 * Fills the caller's translator from the first catalogue that loads, without installing it.
 */
#include "app/QtTranslations.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zpack {

bool LoadQtTranslations(QTranslator& translator)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The || stops at the first success, so the Russian file never replaces one already loaded.
    return translator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
           translator.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                           QStringLiteral("_"), folder);
}

} // namespace zpack
