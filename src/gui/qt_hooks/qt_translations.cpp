/*
 * Loads qtbase_<language>.qm from Qt's translations folder into a translator owned by the
 * application and installs it. Returns false when no application exists or the file fails to load.
 */
#include "qt_hooks/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "frame/console.h"

bool InstallQtTranslations(const QString& language) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_") + language, folder)) {
        // A translator that failed to load is deleted so it does not stay as a child of the
        // application.
        delete translator;
        ConsolePrint("Перевод текстов Qt (qtbase_" + language.toStdString() + ".qm) не найден в " +
                     folder.toStdString() + ": стандартные окна Qt говорят по-английски.\n");
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
