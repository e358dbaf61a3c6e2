// Qt's own translations of its standard dialogs and buttons.
#pragma once

class QTranslator;

namespace zpack {

// Loads Qt's translation (qtbase_<language>.qm from Qt's translations folder) for the
// operator's locale, else the Russian one, so that the standard dialogs speak the window's
// language. False when neither can be loaded; the dialogs then stay in English.
bool LoadQtTranslations(QTranslator& translator);

} // namespace zpack
