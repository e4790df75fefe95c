// A bundle whose German string table the process loads, as the app does at its start, before any text is
// resolved: the flows then show the German texts. Each test case runs in a process of its own; a case run
// after texts were resolved in its process skips.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tavit/app/ui/BundleStringTable.h"
#include "tavit/app/ui/UiTexts.h"
#include "tavit/system/PreferredLanguages.h"

namespace tavit::app::testing {

inline const std::map<std::string, std::string>& germanTexts() {
    static const std::map<std::string, std::string> texts{
        {"Installing Tavit", "Tavit wird installiert"},
        {"Please wait...", "Bitte warten …"},
        {"PowerPoint not installed", "PowerPoint ist nicht installiert"},
        {"We can’t find PowerPoint on your Mac. Please install it and then try to install Tavit again.",
         "PowerPoint wurde nicht gefunden. Bitte installieren Sie es und installieren Sie Tavit dann "
         "erneut."},
        {"Close", "Schließen"},
        {"Continue", "Fortfahren"},
        {"Admin permission required", "Administratorrechte erforderlich"},
        {"Allow Full Disk Access", "Vollzugriff erlauben"},
        {"Open System Settings", "Systemeinstellungen öffnen"},
        {"Cancel installation", "Installation abbrechen"},
        {"Full Disk Access cannot be checked", "Der Vollzugriff kann nicht geprüft werden"},
        {"Try again", "Erneut versuchen"},
    };
    return texts;
}

// Writes "<folder>/Tavit.app/Contents/Resources/de.lproj/Localizable.strings" and loads it for a German
// user; false when texts of this process were resolved already.
inline bool loadGermanTable(const std::filesystem::path& folder) {
    if (ui::processTextsResolved())
        return false;
    const std::filesystem::path bundle = folder / "Tavit.app";
    const std::filesystem::path table = bundle / "Contents" / "Resources" / "de.lproj";
    std::filesystem::create_directories(table);
    std::ofstream out(table / "Localizable.strings");
    out << "/* German */\n";
    for (const auto& [key, value] : germanTexts())
        out << "\"" << key << "\" = \"" << value << "\";\n";
    out.close();
    ui::setProcessStringTable(
        ui::BundleStringTable::load(bundle, platform::system::LanguagePreferenceList({"de_DE.UTF-8"})));
    return true;
}

}  // namespace tavit::app::testing
